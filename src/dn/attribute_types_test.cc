// SPDX-License-Identifier: ISC
#include "dn/attribute_types.h"

#include <gtest/gtest.h>

#include <optional>

namespace aclstrip::dn {
namespace {

using namespace std::string_view_literals;

struct lookup_case {
    std::string_view type;
    std::optional<std::string_view> canonical;  // absent: outside the table
    matching_rule rule = matching_rule::case_ignore;
};

TEST(find_type, gives_each_name_and_oid_its_types_first_name_and_rule)
{
    const lookup_case cases[] = {
        {"cn", "cn"},
        {"commonname", "cn"},
        {"2.5.4.3", "cn"},
        {"mail", "mail"},
        {"rfc822mailbox", "mail"},
        {"email", "emailaddress"},
        {"pkcs9email", "emailaddress"},
        {"1.2.840.113549.1.9.1", "emailaddress"},
        {"fax", "facsimiletelephonenumber"},
        {"co", "co"},
        {"friendlycountryname", "co"},
        {"2.5.4.13", "description"},
        {"1.3.6.1.1.1.1.27", "nismapentry"},
        {"2.16.840.1.113730.3.1.216", "userpkcs12"},
        {"telephonenumber", "telephonenumber", matching_rule::telephone_number},
        {"2.5.4.20", "telephonenumber", matching_rule::telephone_number},
        {"mobiletelephonenumber", "mobile", matching_rule::telephone_number},
        {"hometelephonenumber", "homephone", matching_rule::telephone_number},
        {"pager", "pager", matching_rule::telephone_number},
        {"x121address", "x121address", matching_rule::numeric_string},
        {"internationalisdnnumber", "internationalisdnnumber", matching_rule::numeric_string},
        {"2.5.4.25", "internationalisdnnumber", matching_rule::numeric_string},
        {"CN", std::nullopt},                   // the caller writes types in lower case
        {"c", "c"},
        {"cnn", std::nullopt},
        {"c\0"sv, std::nullopt},
        {"", std::nullopt},
        {"2.5.4", std::nullopt},
        {"1.3.6.1.1.1.1.25", std::nullopt},     // no NIS type has it
        {"aclentry", std::nullopt},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        const type_alias* alias = find_type(c.type);
        if (is_frequent_type(c.type)) {
            ASSERT_NE(alias, nullptr);
            EXPECT_EQ(alias->canonical, c.type);
            EXPECT_EQ(alias->rule, matching_rule::case_ignore);
        }
        ASSERT_EQ(alias != nullptr, c.canonical.has_value());
        if (alias == nullptr)
            continue;
        EXPECT_EQ(alias->name, c.type);
        EXPECT_EQ(alias->canonical, *c.canonical);
        EXPECT_EQ(alias->rule, c.rule);
        EXPECT_EQ(find_type(alias->canonical)->canonical, alias->canonical);
    }
}

}  // namespace
}  // namespace aclstrip::dn
