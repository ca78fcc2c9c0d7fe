// SPDX-License-Identifier: ISC
// Reading a '#' hex value of a DN as the string that it encodes.
#include "dn/ber_string.h"

#include "dn/fold.h"

#include <cstdint>
#include <optional>

namespace aclstrip::dn {
namespace {

// The universal tags of the string types, in the primitive form.
enum ber_tag : unsigned char {
    utf8_string = 0x0C,
    numeric_string = 0x12,
    printable_string = 0x13,
    teletex_string = 0x14,
    ia5_string = 0x16,
    visible_string = 0x1A,
    universal_string = 0x1C,
    bmp_string = 0x1E,
};

// The contents after the tag and a definite length, when the length covers
// exactly what is left.
std::optional<std::string_view> contents_of(std::string_view ber)
{
    if (ber.size() < 2)
        return std::nullopt;
    const auto first = static_cast<unsigned char>(ber[1]);
    std::size_t at = 2;
    std::uint64_t length = first;
    if (first == 0x80)  // the indefinite form
        return std::nullopt;
    if (first > 0x80) {
        const std::size_t bytes = first & 0x7F;
        if (bytes > sizeof length || ber.size() - at < bytes)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = length << 8 | static_cast<unsigned char>(ber[at++]);
    }
    if (length != ber.size() - at)
        return std::nullopt;
    return ber.substr(at);
}

void append_utf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Big-endian code units of `width` bytes; UTF-16 pairs for BMPString, which
// leans to reading what a writer may have meant.
bool append_wide(std::string_view contents, std::size_t width, std::string& out)
{
    if (contents.size() % width != 0)
        return false;
    char32_t high = 0;
    for (std::size_t at = 0; at < contents.size(); at += width) {
        char32_t c = 0;
        for (std::size_t i = 0; i < width; ++i)
            c = c << 8 | static_cast<unsigned char>(contents[at + i]);
        if (width == 2 && c >= 0xD800 && c <= 0xDBFF && high == 0) {
            high = c;
            continue;
        }
        if (high != 0) {
            if (c < 0xDC00 || c > 0xDFFF)
                return false;
            c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
            high = 0;
        }
        if (is_surrogate(c) || c > 0x10FFFF)
            return false;
        append_utf8(c, out);
    }
    return high == 0;
}

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool append_contents(unsigned char tag, std::string_view contents, std::string& out)
{
    switch (tag) {
    case utf8_string:
        if (!is_valid_utf8(contents))
            return false;
        out.append(contents);
        return true;
    case numeric_string:
    case printable_string:
    case ia5_string:
    case visible_string:
        if (!is_ascii(contents))
            return false;
        out.append(contents);
        return true;
    case teletex_string:
        for (unsigned char c : contents)
            append_utf8(c, out);
        return true;
    case bmp_string:
        return append_wide(contents, 2, out);
    case universal_string:
        return append_wide(contents, 4, out);
    default:
        return false;
    }
}

}  // namespace

bool decode_ber_string(std::string_view ber, std::string& out)
{
    const std::optional<std::string_view> contents = contents_of(ber);
    if (!contents)
        return false;
    const std::size_t size = out.size();
    if (append_contents(static_cast<unsigned char>(ber[0]), *contents, out))
        return true;
    out.resize(size);
    return false;
}

}  // namespace aclstrip::dn
