// SPDX-License-Identifier: ISC
// The bytes of the DN string syntax: which byte may stand where, and how a
// value is written back out escaped.
#pragma once

#include "simd/ascii_case.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace aclstrip::dn {

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_keychar(char c) { return is_alpha(c) || is_digit(c) || c == '-'; }

inline int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    return to_lower(c) - 'a' + 10;
}

// The characters that a backslash may stand before, besides two hex digits.
inline bool is_escapable(char c)
{
    return c != '\0' && std::strchr(" \"#+,;<=>\\", c) != nullptr;
}

// numericoid: number *( "." number ), at least two numbers, no leading
// zeros, and nothing after it in `text`.
bool is_numeric_oid(std::string_view text);

// Appends `value` with the bytes that would read as syntax escaped.
void write_escaped(std::string_view value, std::string& out);

// A value of Name And Optional UID ends in '#' and a bit string ('0101'B)
// when it has one; a '#' that a backslash escapes belongs to the DN. Returns
// whether the value ends so, with `name` set to the DN and `bits` to the
// binary digits.
bool split_unique_identifier(std::string_view value, std::string_view& name, std::string_view& bits);

}  // namespace aclstrip::dn
