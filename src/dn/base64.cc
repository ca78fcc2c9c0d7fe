// SPDX-License-Identifier: ISC
// Decoding of LDIF base64 values.
#include "dn/base64.h"

namespace aclstrip::dn {
namespace {

int sextet(char c)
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

}  // namespace

bool decode_base64(std::string_view text, std::string& out)
{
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
