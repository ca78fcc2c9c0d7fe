// SPDX-License-Identifier: ISC
#include "filter/claimed_types.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace aclstrip {
namespace {

using namespace std::string_view_literals;

struct type_case {
    std::string_view type;
    type_class expected;
};

TEST(claimed_types, classify_a_type_whole_ignoring_ascii_case)
{
    const type_case cases[] = {
        {"aclsource", type_class::acl_source},
        {"ACLSOURCE", type_class::acl_source},
        {"OwnerSource", type_class::owner_source},
        {"inheritOnCreate", type_class::inherit_on_create},
        {"AclPropagate", type_class::acl},
        {"aclEntry", type_class::acl},
        {"ownerpropagate", type_class::owner},
        {"ENTRYOWNER", type_class::owner},
        {"aclentry;x", type_class::ordinary},   // an option
        {"aclentry ", type_class::ordinary},    // a blank before the colon
        {"aclentr", type_class::ordinary},      // a letter short
        {"aclentryy", type_class::ordinary},    // a letter more
        {"aclentrz", type_class::ordinary},     // a letter off
        {"ac\x01" "entry", type_class::ordinary},
        {"acl\xc5ntry", type_class::ordinary},  // 'E' with the high bit set
        {"acl\rntry", type_class::ordinary},    // a control that case folding must not take for 'e'
        {"", type_class::ordinary},
        {"dn", type_class::ordinary},
        {"owner", type_class::ordinary},
        {"inheritoncreatex", type_class::ordinary},
        {"entryowner\0"sv, type_class::ordinary},
    };
    for (const type_case& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        EXPECT_EQ(classify_type(c.type), c.expected);
    }
}

TEST(claimed_types, every_listed_name_in_every_letter_case_is_its_class)
{
    for (const claimed_type& claimed : claimed_types) {
        // Each letter in each case, one letter at a time, and all at once.
        std::string upper(claimed.name);
        for (std::size_t i = 0; i < claimed.name.size(); ++i) {
            std::string one(claimed.name);
            one[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(one[i])));
            upper[i] = one[i];
            EXPECT_EQ(classify_type(one), claimed.type) << one;
        }
        EXPECT_EQ(classify_type(upper), claimed.type) << upper;
    }
}

}  // namespace
}  // namespace aclstrip
