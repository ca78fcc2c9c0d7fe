// The LDIF line grammar: blank lines and the split of an attribute line.
#pragma once

#include <optional>
#include <string_view>

namespace aclstrip {

// A line is the bytes of one physical line, its newline included when the
// input had one; every byte, NUL included, is an ordinary byte.

// Zero or more spaces and tabs, then a newline. A carriage return before
// the newline, or no newline at all (the input's last line), is not blank.
bool is_blank_line(std::string_view line);

// A continuation line starts with a space; a tab does not count. Only
// meaningful once the line is known not to be blank.
inline bool is_continuation_line(std::string_view line)
{
    return !line.empty() && line.front() == ' ';
}

struct type_and_value {
    std::string_view type;
    // Absent when the colon is the line's last byte (no newline after it);
    // empty, but present, when a newline follows the colon directly.
    std::optional<std::string_view> value;
};

// Splits a line at its first colon. The type is every byte before it,
// untrimmed; the value every byte after it up to the newline, so the fill
// blank, a base64 mark ':' and a trailing carriage return stay in it.
// Returns nothing when the line holds no colon. Both parts are views into
// the line.
std::optional<type_and_value> get_type_and_value(std::string_view line);

// Whole-string comparison ignoring ASCII letter case only, so bytes above
// 0x7F and punctuation compare exactly. `lower` must be in lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower);

}  // namespace aclstrip
