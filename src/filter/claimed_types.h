// SPDX-License-Identifier: ISC
// The attribute types that the access-control and ownership rules claim:
// the one list, and what is derived from it at compile time (the lookup of
// a line's class, and the line starts that the reader marks for a visit).
#pragma once

#include "ldif/line_starts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace aclstrip {

enum class type_class { ordinary, acl_source, owner_source, inherit_on_create, acl, owner };

struct claimed_type {
    std::string_view name;  // lower case; matched whole, ignoring ASCII case
    type_class type;
};

// In the order the rules test them. A type with an option after a
// semicolon, or a blank before the colon, is none of these.
inline constexpr claimed_type claimed_types[] = {
    {"aclsource", type_class::acl_source},
    {"ownersource", type_class::owner_source},
    {"inheritoncreate", type_class::inherit_on_create},
    {"aclpropagate", type_class::acl},
    {"aclentry", type_class::acl},
    {"ownerpropagate", type_class::owner},
    {"entryowner", type_class::owner},
};

namespace claimed_detail {

inline constexpr std::size_t count = std::size(claimed_types);

consteval bool is_lower_case_keystring(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

consteval bool names_are_sound()
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_lower_case_keystring(claimed_types[i].name) || claimed_types[i].type == type_class::ordinary)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (claimed_types[i].name == claimed_types[j].name)
                return false;
    }
    return true;
}
static_assert(names_are_sound(), "claimed types are distinct lower-case names of a class");

inline constexpr std::size_t shortest = [] {
    std::size_t n = SIZE_MAX;
    for (const claimed_type& t : claimed_types)
        n = std::min(n, t.name.size());
    return n;
}();
inline constexpr std::size_t longest = [] {
    std::size_t n = 0;
    for (const claimed_type& t : claimed_types)
        n = std::max(n, t.name.size());
    return n;
}();

// A claimed type as the lookup compares it. For a name of 8 to 16 bytes,
// its first and last eight bytes, and which of their bits a letter's case
// may change (0x20 in a letter's byte only), so that a line's type compares
// in two steps; other names compare byte by byte.
struct candidate {
    std::uint64_t head, tail, head_case, tail_case;
    bool by_words;
    std::string_view name;
    type_class type;
};

constexpr std::uint64_t word_at(std::string_view name, std::size_t at, bool case_bits)
{
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = name[at + i];
        const std::uint64_t byte = case_bits ? (c >= 'a' && c <= 'z' ? 0x20 : 0) : static_cast<unsigned char>(c);
        w |= byte << (std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i);
    }
    return w;
}

// The candidates by length, each length's in the rules' order: those of
// length n are candidates[first_of_length[n - shortest]] up to the next
// length's first.
inline constexpr auto candidates = [] {
    std::array<candidate, count> all{};
    std::size_t sorted = 0;
    for (std::size_t length = shortest; length <= longest; ++length) {
        for (const claimed_type& t : claimed_types) {
            if (t.name.size() != length)
                continue;
            const bool by_words = length >= 8 && length <= 16;
            all[sorted++] = {by_words ? word_at(t.name, 0, false) : 0, by_words ? word_at(t.name, length - 8, false) : 0,
                             by_words ? word_at(t.name, 0, true) : 0, by_words ? word_at(t.name, length - 8, true) : 0,
                             by_words, t.name, t.type};
        }
    }
    return all;
}();
inline constexpr auto first_of_length = [] {
    std::array<std::uint8_t, longest - shortest + 2> first{};
    std::size_t at = 0;
    for (std::size_t length = shortest; length <= longest + 1; ++length) {
        while (at < count && candidates[at].name.size() < length)
            ++at;
        first[length - shortest] = static_cast<std::uint8_t>(at);
    }
    return first;
}();
static_assert(count < 256, "first_of_length counts in bytes");

inline std::uint64_t load_word(const char* at)
{
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// Whether `type`, of the candidate's length, is the candidate, ASCII case
// ignored.
inline bool is_candidate(std::string_view type, const candidate& c)
{
    if (c.by_words)
        return (((load_word(type.data()) | c.head_case) ^ c.head) |
                ((load_word(type.data() + type.size() - 8) | c.tail_case) ^ c.tail)) == 0;
    for (std::size_t i = 0; i < type.size(); ++i) {
        if (to_lower(type[i]) != c.name[i])
            return false;
    }
    return true;
}

inline constexpr auto names = [] {
    std::array<std::string_view, count> all{};
    for (std::size_t i = 0; i < count; ++i)
        all[i] = claimed_types[i].name;
    return all;
}();

// Where no two claimed types share a length and each compares in words (as
// today), each length has one slot, and a length without a claimed type
// holds a candidate of class ordinary: whatever it matches is ordinary. Then
// a type is classified in one comparison, without a branch on its bytes.
inline constexpr bool one_word_candidate_per_length = [] {
    for (std::size_t i = 0; i < count; ++i)
        if (!candidates[i].by_words || (i > 0 && candidates[i - 1].name.size() == candidates[i].name.size()))
            return false;
    return true;
}();
inline constexpr auto candidate_by_length = [] {
    std::array<candidate, longest - shortest + 1> slots{};
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        slots[slot].by_words = true;
        slots[slot].type = type_class::ordinary;
        if (first_of_length[slot] < first_of_length[slot + 1])
            slots[slot] = candidates[first_of_length[slot]];
    }
    return slots;
}();

}  // namespace claimed_detail

// The class of an attribute line's type: the claimed type it is, ignoring
// ASCII case, or ordinary. Types are told apart by their length first.
inline type_class classify_type(std::string_view type)
{
    using namespace claimed_detail;
    const std::size_t slot = type.size() - shortest;  // wraps below the shortest
    if (slot > longest - shortest)
        return type_class::ordinary;
    if constexpr (one_word_candidate_per_length) {
        const candidate& c = candidate_by_length[slot];
        return is_candidate(type, c) ? c.type : type_class::ordinary;
    } else {
        for (std::size_t i = first_of_length[slot]; i < first_of_length[slot + 1]; ++i)
            if (is_candidate(type, candidates[i]))
                return candidates[i].type;
        return type_class::ordinary;
    }
}

// The line starts that the reader marks for a visit: the grammar's own and
// those of every claimed type.
inline constexpr line_start_tables claimed_line_starts = make_line_start_tables(claimed_detail::names);

namespace claimed_detail {

// Every claimed type's line is visited, in any letter case.
consteval bool every_claimed_start_is_notable()
{
    for (const claimed_type& t : claimed_types) {
        for (const bool upper_first : {false, true}) {
            for (const bool upper_second : {false, true}) {
                const auto first = static_cast<unsigned char>(t.name[0]);
                const auto second = static_cast<unsigned char>(t.name[1]);
                if (!is_notable_start(claimed_line_starts, upper_first ? line_start_detail::to_upper(first) : first,
                                      upper_second ? line_start_detail::to_upper(second) : second))
                    return false;
            }
        }
    }
    return true;
}
static_assert(every_claimed_start_is_notable(), "a claimed type's lines would be passed on without a visit");

}  // namespace claimed_detail

}  // namespace aclstrip
