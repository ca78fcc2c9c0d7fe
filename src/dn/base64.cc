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

}  // namespace

bool decode_base64(std::string_view text, std::string& out)
{
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding may only close the last quantum: "xx==" or "xxx=".
        const int padding = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
        int bits[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 - padding; ++k) {
            bits[k] = sextet(text[i + k]);
            if (bits[k] < 0)
                return false;
        }
        const unsigned long group = (static_cast<unsigned long>(bits[0]) << 18) | (bits[1] << 12) | (bits[2] << 6) | bits[3];
        out.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return true;
}

}  // namespace aclstrip::dn
