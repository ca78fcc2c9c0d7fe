// SPDX-License-Identifier: ISC
#include "dn/fold.h"

#include <gtest/gtest.h>

namespace aclstrip::dn {
namespace {

TEST(fold_value, plain_ascii_shortcut_gives_icus_answer)
{
    std::string all_ascii;
    for (int c = 0; c < 0x80; ++c) {
        const std::string one(1, static_cast<char>(c));
        all_ascii += one;
        std::string fast, icu;
        fold_value(one, fast);
        fold_value_with_icu(one, icu);
        EXPECT_EQ(fast, icu) << "byte " << c;
    }
    std::string fast, icu;
    fold_value(all_ascii, fast);
    fold_value_with_icu(all_ascii, icu);
    EXPECT_EQ(fast, icu);
}

TEST(fold_value, folds_case_compatibility_forms_and_spaces)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  A   B  ", "a b"},
        {"\xC3\x89mile", "\xC3\xA9mile"},                  // É -> é
        {"E\xCC\x81mile", "\xC3\xA9mile"},                  // E + combining acute -> é
        {"Stra\xC3\x9F" "e", "strasse"},                    // ß folds to ss
        {"a\xC2\xA0\xE3\x80\x80" "b", "a b"},              // no-break and ideographic space
        {"\xEF\xAC\x81le", "file"},                         // the fi ligature
        {"a\tb", "a\tb"},
    };
    for (const auto& [value, folded] : cases) {
        std::string out = "kept:";
        fold_value(value, out);
        EXPECT_EQ(out, "kept:" + std::string(folded));
    }
}

TEST(is_valid_utf8, rejects_ill_formed_sequences)
{
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));            // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));        // beyond U+10FFFF
}

}  // namespace
}  // namespace aclstrip::dn
