// SPDX-License-Identifier: ISC
// Byte sources and sinks in memory, so the filter can run without files.
#pragma once

#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "io/positional_source.h"
#include "ldif/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace aclstrip::testing {

// Hands out `bytes` at most `chunk` at a time, and fails instead of reading
// past `fail_at` when that is set.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes, std::size_t chunk = SIZE_MAX,
                           std::size_t fail_at = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk), fail_at_(fail_at)
    {
    }

    long read(char* buffer, std::size_t capacity) override
    {
        if (at_ >= fail_at_)
            return -1;
        const std::size_t count = std::min({capacity, chunk_, bytes_.size() - at_, fail_at_ - at_});
        if (count > 0)
            std::memcpy(buffer, bytes_.data() + at_, count);
        at_ += count;
        return static_cast<long>(count);
    }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

// The same for reads at any offset, at most `chunk` bytes each, failing
// for reads that begin at or past `fail_at`.
class memory_positional_source final : public positional_source {
public:
    explicit memory_positional_source(std::string_view bytes, std::size_t chunk = SIZE_MAX,
                                      std::size_t fail_at = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk), fail_at_(fail_at)
    {
    }

    long read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override
    {
        if (offset >= fail_at_)
            return -1;
        if (offset >= bytes_.size())
            return 0;
        const std::size_t at = static_cast<std::size_t>(offset);
        const std::size_t count = std::min({capacity, chunk_, bytes_.size() - at, fail_at_ - at});
        std::memcpy(buffer, bytes_.data() + at, count);
        return static_cast<long>(count);
    }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::size_t fail_at_;
};

// Keeps what is written, and fails every write once `fail_after` bytes are
// kept (at once with `fail`).
class string_sink final : public byte_sink {
public:
    bool write_all(std::string_view bytes) override
    {
        if (fail || text.size() + bytes.size() > fail_after)
            return false;
        text.append(bytes);
        return true;
    }

    std::string text;
    bool fail = false;
    std::size_t fail_after = SIZE_MAX;
};

// Every line that a reader over `source` hands out, its pieces joined, with
// the first colon of its first piece, and how the reading ended.
struct lines_read {
    std::vector<std::string> lines;
    std::vector<std::size_t> colons;
    std::size_t pieces = 0;  // later pieces of lines handed out in pieces
    read_status last;
};

inline lines_read read_lines(byte_source& source, std::size_t block_size)
{
    line_reader reader(source, block_size);
    lines_read result;
    std::string_view line;
    for (;;) {
        result.last = reader.next(line);
        if (result.last == read_status::more_of_line && !result.lines.empty()) {
            result.lines.back().append(line);
            ++result.pieces;
            continue;
        }
        if (result.last != read_status::line)
            return result;
        result.lines.emplace_back(line);
        result.colons.push_back(line_reader::first_colon(line));
    }
}

}  // namespace aclstrip::testing
