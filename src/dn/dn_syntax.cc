// SPDX-License-Identifier: ISC
// The bytes of the DN string syntax.
#include "dn/dn_syntax.h"

#include <array>

namespace aclstrip::dn {

bool is_numeric_oid(std::string_view text)
{
    std::size_t at = 0;
    int numbers = 0;
    for (;;) {
        if (at == text.size() || !is_digit(text[at]))
            return false;
        if (text[at] == '0')
            ++at;
        else
            while (at < text.size() && is_digit(text[at]))
                ++at;
        ++numbers;
        if (at == text.size() || text[at] != '.')
            break;
        ++at;
    }
    return numbers >= 2 && at == text.size();
}

namespace {

// The bytes that are escaped wherever they stand; '#' only at the start.
constexpr auto escaped_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\\\"+,;<>=\0", 10))
        table[c] = true;
    return table;
}();

}  // namespace

void write_escaped(std::string_view value, std::string& out)
{
    const char* const bytes = value.data();
    const std::size_t size = value.size();
    std::size_t copied = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (!escaped_bytes[static_cast<unsigned char>(c)] && !(c == '#' && i == 0))
            continue;
        // The bytes before it go out as they are, in one piece.
        out.append(bytes + copied, i - copied);
        copied = i + 1;
        if (c == '\0') {
            out.append("\\00");
        } else {
            const char escaped[] = {'\\', c};
            out.append(escaped, 2);
        }
    }
    out.append(bytes + copied, size - copied);
}

bool split_unique_identifier(std::string_view value, std::string_view& name, std::string_view& bits)
{
    const std::size_t sharp = value.rfind('#');
    if (sharp == std::string_view::npos)
        return false;
    const std::string_view uid = value.substr(sharp + 1);
    if (uid.size() < 3 || uid.front() != '\'' || uid[uid.size() - 2] != '\'' || to_lower(uid.back()) != 'b')
        return false;
    const std::string_view digits = uid.substr(1, uid.size() - 3);
    if (digits.find_first_not_of("01") != std::string_view::npos)
        return false;
    std::size_t backslashes = 0;
    while (backslashes < sharp && value[sharp - 1 - backslashes] == '\\')
        ++backslashes;
    if (backslashes % 2 != 0)
        return false;
    name = value.substr(0, sharp);
    bits = digits;
    return true;
}

}  // namespace aclstrip::dn
