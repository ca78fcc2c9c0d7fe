// SPDX-License-Identifier: ISC
// The LDIF line grammar: blank lines and the split of an attribute line.
#pragma once

#include "simd/ascii_case.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace aclstrip {

// A line is the bytes of one physical line, its newline included when the
// input had one; every byte, NUL included, is an ordinary byte.

// Zero or more spaces and tabs, then a newline. A carriage return before
// the newline, or no newline at all (the input's last line), is not blank.
inline bool is_blank_line(std::string_view line)
{
    for (char c : line) {
        if (c == '\n')
            return true;
        if (c != ' ' && c != '\t')
            return false;
    }
    return false;
}

// A continuation line starts with a space; a tab does not count. Only
// meaningful once the line is known not to be blank.
inline bool is_continuation_line(std::string_view line)
{
    return !line.empty() && line.front() == ' ';
}

// What is known of the start of a line that has no newline yet, so that
// its head is looked at once however many times it grows.
struct line_head {
    std::size_t scanned = 0;                        // bytes looked at
    std::size_t solid = std::string_view::npos;     // the first byte no blank
    std::size_t colon = std::string_view::npos;     // the first colon
};

// Whether `line`, the start of a line that has no newline yet and that
// `head` has seen a part of, shows all that is decided by it: the line's
// kind and, for an attribute line, its type and whether it has a value. A
// comment line shows it at once; a line of blanks so far may still be
// blank; a continuation line shows it at its first byte that is no blank;
// any other line at the byte after its first colon, since a colon that
// ends the input leaves the value absent.
inline bool is_line_head_complete(std::string_view line, line_head& head)
{
    if (line.empty())
        return false;
    if (line.front() == '#')
        return true;
    if (head.solid == std::string_view::npos)
        head.solid = line.find_first_not_of(" \t", head.scanned);
    if (head.colon == std::string_view::npos)
        head.colon = line.find(':', head.scanned);
    head.scanned = line.size();
    if (head.solid == std::string_view::npos)
        return false;
    return line.front() == ' ' || (head.colon != std::string_view::npos && head.colon + 1 < line.size());
}

struct type_and_value {
    std::string_view type;
    // Absent when the colon is the line's last byte (no newline after it);
    // empty, but present, when a newline follows the colon directly.
    std::optional<std::string_view> value;
};

// Splits a line at its first colon, at offset `colon` (SIZE_MAX: none). The
// type is every byte before it, untrimmed; the value every byte after it up
// to the newline, so the fill blank, a base64 mark ':' and a trailing
// carriage return stay in it. Returns false, leaving `split` alone, when the
// line holds no colon. Both parts are views into the line.
inline bool get_type_and_value(std::string_view line, std::size_t colon, type_and_value& split)
{
    if (colon >= line.size())
        return false;
    split.type = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    if (rest.empty()) {
        split.value.reset();
        return true;
    }
    // A line ends at its first newline, so one can only be last.
    if (rest.back() == '\n')
        rest.remove_suffix(1);
    split.value = rest;
    return true;
}

// The same, finding the first colon itself.
inline bool get_type_and_value(std::string_view line, type_and_value& split)
{
    const void* colon = std::memchr(line.data(), ':', line.size());
    return colon != nullptr && get_type_and_value(line, static_cast<const char*>(colon) - line.data(), split);
}

// Whole-string comparison ignoring ASCII letter case only, so bytes above
// 0x7F and punctuation compare exactly. `lower` must be in lower case.
inline bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (to_lower(text[i]) != lower[i])
            return false;
    }
    return true;
}

}  // namespace aclstrip
