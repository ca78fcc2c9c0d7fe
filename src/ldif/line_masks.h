// SPDX-License-Identifier: ISC
// Sorts the lines of a block of input 64 bytes at a time into bit masks: where
// lines end, which lines may matter to the filter, and which lack a colon.
// Lines that are none of these can be passed on in bulk, without a visit.
#pragma once

#include "ldif/line_starts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace aclstrip {

// Bit i of each mask stands for byte i of a 64-byte block.
struct line_masks {
    std::uint64_t newlines;
    // Starts of lines that may be notable, as the line start tables say.
    std::uint64_t notable_starts;
    // Newlines that end a line holding no colon that is not a continuation
    // line (it does not begin with a space).
    std::uint64_t colonless_ends;
    // Newlines in the blocks before this one, from the first of the call.
    std::uint32_t newlines_before;
};

// What one block hands on to the next: whether the line running on into the
// next has a colon or is a continuation line. The default stands for a line's
// start.
struct line_masks_carry {
    std::uint64_t reached = 0;
};

// Bytes after those given to find_line_masks that may be loaded; they are
// never counted. The byte before them is read too: it must be a newline when
// they begin at a line's start (the byte before the input counts as one),
// and the input's byte otherwise.
constexpr std::size_t line_masks_overread = 64;

// At most 64 blocks at once.
constexpr std::size_t line_masks_max_bytes = 64 * 64;

// Fills masks[k] for bytes 64k to 64k + 63 of `bytes` (at most
// line_masks_max_bytes), for each block that holds some of them; bits past
// the end are clear. `carry` goes in as the state before the first byte and
// comes out as the state after the last. Returns the blocks with a notable
// start or a colonless end: bit k for masks[k]. Uses the best vector code
// that this processor runs, chosen at the first call.
std::uint64_t find_line_masks(std::string_view bytes, line_masks* masks, line_masks_carry& carry,
                              const line_start_tables& starts);

// The same, one byte at a time: what processors without usable vectors take,
// and what the tests check the others against.
std::uint64_t find_line_masks_bytewise(std::string_view bytes, line_masks* masks, line_masks_carry& carry,
                                       const line_start_tables& starts);

// The vector code compiled for one processor family.
struct line_masks_finder {
    using function = std::uint64_t (*)(std::string_view, line_masks*, line_masks_carry&, const line_start_tables&);
    const char* target;          // Highway's name for the family
    std::string_view features;   // what its code is compiled to use, as a target attribute lists it
    function find;
};

// Every vector code compiled in, best first, and whether this processor runs
// it: find_line_masks uses the first it runs. The tests check every one that
// runs against the byte-at-a-time path.
std::vector<line_masks_finder> compiled_line_masks_finders();
bool runs_here(const line_masks_finder& finder);

}  // namespace aclstrip
