// SPDX-License-Identifier: ISC
// The bytes of the DN string syntax.
#include "dn/dn_syntax.h"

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

void write_escaped(std::string_view value, std::string& out)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': case '"': case '+': case ',': case ';': case '<': case '>': case '=':
            out.push_back('\\');
            out.push_back(c);
            break;
        case '\0':
            out.append("\\00");
            break;
        case '#':
            if (i == 0)
                out.push_back('\\');
            out.push_back(c);
            break;
        default:
            out.push_back(c);
        }
    }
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
