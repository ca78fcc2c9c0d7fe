// SPDX-License-Identifier: ISC
#include "ldif/line.h"

#include <gtest/gtest.h>

namespace aclstrip {
namespace {

using namespace std::string_view_literals;

TEST(is_blank_line, only_spaces_and_tabs_before_a_newline)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"\n", true},      {" \t \n", true},  {"\t\n", true},
        {"\r\n", false},   {"", false},       {"  ", false},
        {" \t", false},    {" x\n", false},   {"\f\n", false},
        {"\0\n"sv, false},
    };
    for (const auto& [line, blank] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(line)));
        EXPECT_EQ(is_blank_line(line), blank);
    }
}

struct split_case {
    std::string_view line;
    bool split;
    std::string_view type;
    std::optional<std::string_view> value;
};

TEST(get_type_and_value, splits_at_the_first_colon)
{
    const split_case cases[] = {
        {"cn: x\n", true, "cn", " x"sv},
        {":text\n", true, "", "text"sv},
        {"cn:\n", true, "cn", ""sv},                // empty value: present
        {"cn:", true, "cn", std::nullopt},          // colon ends the text: absent
        {"cn: x", true, "cn", " x"sv},              // last line without newline
        {"cn:: Y249eA==\n", true, "cn", ": Y249eA=="sv},
        {"cn: a:b:c\n", true, "cn", " a:b:c"sv},
        {"cn: x\r\n", true, "cn", " x\r"sv},
        {"cn;lang-en : x\n", true, "cn;lang-en ", " x"sv},
        {"CN: x\n", true, "CN", " x"sv},
        {"a\0b: c\0d\n"sv, true, "a\0b"sv, " c\0d"sv},
        {"no colon\n", false, {}, std::nullopt},
        {"", false, {}, std::nullopt},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        type_and_value split{"untouched", "untouched"};
        ASSERT_EQ(get_type_and_value(c.line, split), c.split);
        EXPECT_EQ(split.type, c.split ? c.type : "untouched");
        EXPECT_EQ(split.value, c.split ? c.value : "untouched");
    }
}

TEST(is_line_head_complete, shows_the_kind_type_and_value_of_a_line_not_yet_ended)
{
    const std::pair<std::string_view, bool> heads[] = {
        {"", false},
        {"#", true},             // a comment line, unfit whatever follows
        {"   \t ", false},       // may still be a blank line
        {"  x", true},           // a continuation line
        {"\t\t", false},
        {"\tx", false},          // an attribute line whose type begins with a tab
        {"\tx:", false},
        {"\tx:y", true},
        {"description", false},  // no colon yet: may be unfit
        {"description:", false}, // the colon may end the input: no value
        {"description: ", true},
        {":", false},
        {"::", true},
    };
    for (const auto& [head, complete] : heads) {
        SCOPED_TRACE(std::string(head));
        line_head whole;
        EXPECT_EQ(is_line_head_complete(head, whole), complete);
        // Seen a byte at a time, as a long line arrives, the answer is the same.
        line_head growing;
        bool grown = false;
        for (std::size_t size = 1; size <= head.size() && !grown; ++size)
            grown = is_line_head_complete(head.substr(0, size), growing);
        EXPECT_EQ(grown, complete);
    }
}

TEST(equals_ignoring_ascii_case, folds_letters_only)
{
    EXPECT_TRUE(equals_ignoring_ascii_case("AclSource", "aclsource"));
    EXPECT_TRUE(equals_ignoring_ascii_case("VERSION: 1\n", "version: 1\n"));
    EXPECT_FALSE(equals_ignoring_ascii_case("version: 1*", "version: 1\n"));  // '*' is '\n' | 0x20
    EXPECT_FALSE(equals_ignoring_ascii_case("aclsourc", "aclsource"));
    EXPECT_FALSE(equals_ignoring_ascii_case("acl\xd3ource", "aclsource"));
}

}  // namespace
}  // namespace aclstrip
