// SPDX-License-Identifier: ISC
// Memory is set by the values the filter compares, not by the longest line:
// a line that is only copied or dropped passes through in pieces.
#include "e2e/run_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace aclstrip::testing {
namespace {

// 256 MiB of address space holds the program (about 110 MiB of it is
// libraries, the reading thread and its heap), but not a line of 150 MB.
constexpr unsigned long small_address_space = 256ul << 20;

bool address_space_limit_applies()
{
#ifdef ACLSTRIP_SANITIZED
    return false;  // the sanitizers reserve more address space than the limit allows
#else
    // qemu-user ignores RLIMIT_AS for the program it runs; the cross test sets this.
    return std::getenv("ACLSTRIP_UNDER_EMULATOR") == nullptr;
#endif
}

TEST(memory, a_line_only_copied_streams_through_a_small_address_space)
{
    if (!address_space_limit_applies())
        GTEST_SKIP() << "no address space limit here";
    // A 150 MB description is written as read, and a folded 150 MB
    // access-control line, inherited, is dropped.
    const std::string make_input =
        "{ printf 'dn: cn=a\\naclsource: o=x\\ndescription: '; head -c 150000000 /dev/zero | tr '\\0' d;"
        " printf '\\naclentry: x\\n '; head -c 150000000 /dev/zero | tr '\\0' a; printf '\\ncn: a\\n'; } > input.ldif";
    const run_result result = run_aclstrip({.address_space_limit = small_address_space, .prepare_shell = make_input});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::string head = "dn: cn=a\ndescription: ";
    const std::string tail = "\ncn: a\n\n";
    ASSERT_EQ(result.out.size(), head.size() + 150000000 + tail.size());
    EXPECT_EQ(result.out.compare(0, head.size(), head), 0);
    EXPECT_EQ(result.out.find_first_not_of('d', head.size()), head.size() + 150000000);
    EXPECT_EQ(result.out.compare(head.size() + 150000000, tail.size(), tail), 0);
}

TEST(memory, a_value_the_filter_compares_is_held_and_may_run_out)
{
    if (!address_space_limit_applies())
        GTEST_SKIP() << "no address space limit here";
    // The DN of a source line is held whole for the DN test: 200 MB of it
    // cannot be, and the run stops with the message, before the next line.
    const std::string make_input =
        "{ printf 'dn: cn=a\\ncn: a\\naclsource: cn='; head -c 200000000 /dev/zero | tr '\\0' s;"
        " printf '\\naclentry: x\\n'; } > input.ldif";
    const run_result result = run_aclstrip({.address_space_limit = small_address_space, .prepare_shell = make_input});
    EXPECT_EQ(result.out, "dn: cn=a\ncn: a\n");
    EXPECT_EQ(result.err, "out of memory, program stopped\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace aclstrip::testing
