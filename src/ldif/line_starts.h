// SPDX-License-Identifier: ISC
// Which line starts the line masks mark as notable: those of the lines
// that the grammar itself must look at (blank lines, comment lines, lines
// beginning with a tab), and those whose first two bytes begin one of the
// attribute types that the reader's user names. Lines with any other start
// can be passed on in bulk.
#pragma once

#include "simd/ascii_case.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace aclstrip {

// A byte's classes as a line's first byte and as its second, each the AND
// of two 16-entry tables, looked up by its low and its high four bits, so
// that one vector shuffle per table classifies a whole vector of bytes. A
// line start is notable when the classes of its first byte and of its second
// share a bit. The tables may mark a few starts that do not matter (those
// whose bytes share both halves with ones that do): that costs only a visit.
struct line_start_tables {
    unsigned char first_low[16];
    unsigned char first_high[16];
    unsigned char second_low[16];
    unsigned char second_high[16];
};

namespace line_start_class {
// Notable whatever the second byte is.
inline constexpr unsigned char comment = 0x01;  // "#"
inline constexpr unsigned char empty = 0x02;    // a newline: a blank line
inline constexpr unsigned char tab = 0x04;      // blank, or an attribute line rare enough
// A space then a space, a tab or a newline: a blank line, or now and then a
// continuation line that begins with two spaces.
inline constexpr unsigned char space_blank = 0x08;
// The bits left for the types' first two bytes, one per group of types
// sharing their second byte; more groups than bits share bits.
inline constexpr unsigned char first_type_bit = 0x10;
inline constexpr std::size_t type_bits = 4;
}  // namespace line_start_class

namespace line_start_detail {

constexpr unsigned char to_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

constexpr void mark(unsigned char* low, unsigned char* high, unsigned char byte, unsigned char bits)
{
    low[byte & 15] |= bits;
    high[byte >> 4] |= bits;
}

// Both letter cases of `byte`, as a type is matched ignoring ASCII case.
constexpr void mark_either_case(unsigned char* low, unsigned char* high, unsigned char byte, unsigned char bits)
{
    mark(low, high, to_lower(byte), bits);
    mark(low, high, to_upper(byte), bits);
}

}  // namespace line_start_detail

// The tables for the grammar's own notable lines and for the lines whose
// type begins like one of `types`, each at least two bytes long.
consteval line_start_tables make_line_start_tables(std::span<const std::string_view> types)
{
    namespace cls = line_start_class;
    using namespace line_start_detail;
    line_start_tables t{};
    for (const auto& [byte, bits] : {std::pair{'#', cls::comment}, {'\n', cls::empty}, {'\t', cls::tab}})
        mark(t.first_low, t.first_high, static_cast<unsigned char>(byte), bits);
    constexpr unsigned char alone = cls::comment | cls::empty | cls::tab;
    for (std::size_t i = 0; i < 16; ++i) {
        t.second_low[i] |= alone;
        t.second_high[i] |= alone;
    }
    mark(t.first_low, t.first_high, ' ', cls::space_blank);
    for (const char second : {' ', '\t', '\n'})
        mark(t.second_low, t.second_high, static_cast<unsigned char>(second), cls::space_blank);

    unsigned char seconds[256] = {};  // the groups' second bytes, lower case
    std::size_t groups = 0;
    for (const std::string_view type : types) {
        if (type.size() < 2)
            throw "a type must be at least two bytes long to be marked by its first two";
        const auto first = static_cast<unsigned char>(type[0]);
        const auto second = static_cast<unsigned char>(to_lower(type[1]));
        std::size_t group = 0;
        while (group < groups && seconds[group] != second)
            ++group;
        if (group == groups)
            seconds[groups++] = second;
        const auto bit = static_cast<unsigned char>(cls::first_type_bit << (group % cls::type_bits));
        mark_either_case(t.first_low, t.first_high, first, bit);
        mark_either_case(t.second_low, t.second_high, second, bit);
    }
    return t;
}

// Whether a line that begins with these two bytes is marked notable (the
// second may be its newline).
constexpr bool is_notable_start(const line_start_tables& t, unsigned char first, unsigned char second)
{
    const unsigned char first_classes = t.first_low[first & 15] & t.first_high[first >> 4];
    const unsigned char second_classes = t.second_low[second & 15] & t.second_high[second >> 4];
    return (first_classes & second_classes) != 0;
}

// The tables for a reader whose user names no types.
inline constexpr line_start_tables grammar_line_starts = make_line_start_tables({});

}  // namespace aclstrip
