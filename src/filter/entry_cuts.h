// SPDX-License-Identifier: ISC
// Where an export may be cut into ranges that are filtered apart: at a dn
// line that follows an empty line. There the run is between entries with
// nothing carried over: the empty line closed the entry before (or the
// local configuration entry, or made the input unfit, which the range
// before finds), and the dn line clears what the continuation lines would
// follow. Only the file's start differs (the version header and the local
// configuration entry, tested at lines 1 to 3): no cut is made before
// min_cut.
#pragma once

#include "io/byte_source.h"
#include "io/positional_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace aclstrip {

// Past "version: 1\n\n", where a dn line would be tested for the local
// configuration entry.
inline constexpr std::uint64_t min_cut = 16;

// Whether a cut stands at byte 2 of `around`, five bytes of the input from
// two before the cut: "\n\n" then "dn:" in any letter case.
bool is_cut(std::string_view around);

struct cut_search {
    std::optional<std::uint64_t> cut;
    bool failed = false;  // a read failed, or the input ended before `size`
};

// The first cut at or after `from` (at least min_cut) and before `until`.
cut_search find_cut(positional_source& input, std::uint64_t from, std::uint64_t until, std::uint64_t size);

// The bytes of one range: from `start` up to the first cut at or after
// `end` (at least min_cut), or to `size`, read as the reader asks and
// looked at for the cut only past `end`. At `size`, reads go on to the
// input, which gives no bytes there, or fails the read.
class range_source final : public byte_source {
public:
    range_source(positional_source& input, std::uint64_t start, std::uint64_t end, std::uint64_t size)
        : input_(input), at_(start), end_(end < min_cut ? min_cut : end), stop_(size), size_(size)
    {
    }

    long read(char* buffer, std::size_t capacity) override;

private:
    positional_source& input_;
    std::uint64_t at_;
    std::uint64_t end_;   // where the range's cut is looked for from
    std::uint64_t stop_;  // the cut once found, or the input's size
    std::uint64_t size_;
    std::uint64_t searched_ = 0;  // no cut before this, from end_ on
};

}  // namespace aclstrip
