// SPDX-License-Identifier: ISC
// Decoding of LDIF base64 values.
#include "dn/base64.h"

#include <array>

namespace aclstrip::dn {
namespace {

constexpr int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The white space of the C locale: a blank or tab at the end of the line, a
// carriage return, a blank inside the text.
bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr auto sextets = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(sextet(static_cast<char>(c)));
    return table;
}();

// The usual value: quanta of four characters and nothing else, padding
// only in the last. Appends its bytes and returns true, or returns false
// with `out` as it was, and the careful reading below decides.
bool decode_quanta(std::string_view text, std::string& out)
{
    if (text.size() % 4 != 0)
        return false;
    const std::size_t start = out.size();
    out.resize(start + text.size() / 4 * 3);
    char* to = out.data() + start;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
        int bits[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 - padding; ++k) {
            bits[k] = sextets[static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)])];
            if (bits[k] < 0) {
                out.resize(start);
                return false;
            }
        }
        const unsigned long group = (static_cast<unsigned long>(bits[0]) << 18) | (bits[1] << 12) | (bits[2] << 6) | bits[3];
        *to++ = static_cast<char>(group >> 16);
        if (padding < 2)
            *to++ = static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1)
            *to++ = static_cast<char>(group & 0xFF);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

}  // namespace

bool decode_base64(std::string_view text, std::string& out)
{
    // The blank after "dn::" and the line's end are white space too.
    std::string_view trimmed = text;
    while (!trimmed.empty() && is_white_space(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_white_space(trimmed.back()))
        trimmed.remove_suffix(1);
    if (decode_quanta(trimmed, out))
        return true;
    // One quantum of four characters at a time; `held` counts those taken.
    int bits[4] = {0, 0, 0, 0};
    int held = 0;
    int padding = 0;
    for (const char c : text) {
        if (is_white_space(c))
            continue;
        // Padding closes the last quantum, "xx==" or "xxx=", and nothing
        // but white space follows it.
        if (c == '=') {
            if (held < 2 || held == 4)
                return false;
            ++padding;
            bits[held++] = 0;
            continue;
        }
        const int value = sextet(c);
        if (value < 0 || padding > 0)
            return false;
        bits[held++] = value;
        if (held < 4)
            continue;
        const unsigned long group = (static_cast<unsigned long>(bits[0]) << 18) | (bits[1] << 12) | (bits[2] << 6) | bits[3];
        out.push_back(static_cast<char>(group >> 16));
        out.push_back(static_cast<char>((group >> 8) & 0xFF));
        out.push_back(static_cast<char>(group & 0xFF));
        held = 0;
    }
    if (padding == 0)
        return held == 0;
    if (held != 4)
        return false;
    const unsigned long group = (static_cast<unsigned long>(bits[0]) << 18) | (bits[1] << 12) | (bits[2] << 6);
    out.push_back(static_cast<char>(group >> 16));
    if (padding == 1)
        out.push_back(static_cast<char>((group >> 8) & 0xFF));
    return true;
}

}  // namespace aclstrip::dn
