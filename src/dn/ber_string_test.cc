// SPDX-License-Identifier: ISC
#include "dn/ber_string.h"

#include <gtest/gtest.h>

#include <optional>

namespace aclstrip::dn {
namespace {

using namespace std::string_view_literals;

struct ber_case {
    std::string_view ber;
    std::optional<std::string_view> text;  // absent: not a string this reads
};

TEST(decode_ber_string, reads_the_string_types_and_nothing_else)
{
    const ber_case cases[] = {
        {"\x0C\x03" "abc"sv, "abc"sv},                                // UTF8String
        {"\x0C\x02\xC3\xA9"sv, "\xC3\xA9"sv},
        {"\x12\x03" "1 2"sv, "1 2"sv},                                // NumericString
        {"\x13\x03" "a+b"sv, "a+b"sv},                                // PrintableString
        {"\x16\x02" "a@"sv, "a@"sv},                                  // IA5String
        {"\x1A\x01" "a"sv, "a"sv},                                    // VisibleString
        {"\x14\x02\xE9\xFF"sv, "\xC3\xA9\xC3\xBF"sv},                 // TeletexString, as Latin-1
        {"\x1E\x04\x00\x61\x00\xE9"sv, "a\xC3\xA9"sv},                // BMPString
        {"\x1E\x04\xD8\x3D\xDE\x00"sv, "\xF0\x9F\x98\x80"sv},         // a pair of surrogates
        {"\x1C\x04\x00\x01\xF6\x00"sv, "\xF0\x9F\x98\x80"sv},         // UniversalString
        {"\x0C\x00"sv, ""sv},                                         // empty
        {"\x0C\x81\x01" "a"sv, "a"sv},                                // the long form of the length
        {"\x0C\x82\x00\x01" "a"sv, "a"sv},                            // not the shortest, but BER
        {"\x0C\x01\x00"sv, "\0"sv},                                   // a NUL is a character
        {""sv, std::nullopt},
        {"\x0C"sv, std::nullopt},
        {"\x0C\x02" "a"sv, std::nullopt},                             // shorter than its length
        {"\x0C\x01" "ab"sv, std::nullopt},                            // longer
        {"\x0C\x80" "a\x00\x00"sv, std::nullopt},                     // the indefinite form
        {"\x0C\x89\x00\x00\x00\x00\x00\x00\x00\x00\x01" "a"sv, std::nullopt},  // a length too long to read
        {"\x0C\x84\xFF\xFF\xFF\xFF" "a"sv, std::nullopt},
        {"\x04\x01" "a"sv, std::nullopt},                             // OCTET STRING
        {"\x02\x01\x07"sv, std::nullopt},                             // INTEGER
        {"\x2C\x03\x0C\x01" "a"sv, std::nullopt},                     // the constructed form
        {"\x4C\x01" "a"sv, std::nullopt},                             // another class
        {"\x0C\x01\xC3"sv, std::nullopt},                             // ill-formed UTF-8
        {"\x13\x01\xE9"sv, std::nullopt},                             // a byte beyond ASCII
        {"\x1E\x03\x00\x61\x00"sv, std::nullopt},                     // half a code unit
        {"\x1E\x02\xD8\x3D"sv, std::nullopt},                         // a lone surrogate
        {"\x1E\x02\xDE\x00"sv, std::nullopt},
        {"\x1C\x04\x00\x11\x00\x00"sv, std::nullopt},                 // beyond U+10FFFF
        {"\x1C\x04\x00\x00\xD8\x00"sv, std::nullopt},
    };
    for (const ber_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.ber)));
        std::string out = "kept:";
        const bool decoded = decode_ber_string(c.ber, out);
        ASSERT_EQ(decoded, c.text.has_value());
        EXPECT_EQ(out, "kept:" + std::string(c.text.value_or("")));
    }
}

}  // namespace
}  // namespace aclstrip::dn
