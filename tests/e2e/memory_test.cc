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

// A dn line, or a continuation line of its DN, is held whole anyway, and
// is written only once it has ended: one that outgrows memory before its
// end is not written at all, and the lines before it are.
TEST(memory, a_held_line_that_outgrows_memory_is_not_written)
{
    if (!address_space_limit_applies())
        GTEST_SKIP() << "no address space limit here";
    struct held_case {
        const char* name;
        const char* before;  // the input's first lines, all written
        const char* line;    // 200 MB of 'h' follow it, and no newline
    };
    for (const held_case& c : {held_case{"dn line", "dn: cn=a\ncn: a\n\n", "dn: cn="},
                               held_case{"continuation line of a DN", "dn: cn=a\ncn: a\n\ndn: cn=b,\n", " o="}}) {
        SCOPED_TRACE(c.name);
        const std::string make_input = std::string("{ printf '") + c.before + c.line +
                                       "'; head -c 200000000 /dev/zero | tr '\\0' h; } > input.ldif";
        const run_result result =
            run_aclstrip({.address_space_limit = small_address_space, .prepare_shell = make_input});
        EXPECT_EQ(result.out, c.before);
        EXPECT_EQ(result.err, "out of memory, program stopped\n");
        EXPECT_EQ(result.status, 1);
    }
}

// An export of about 300 KB of small entries, the same for every run.
std::string small_export()
{
    std::string input = "version: 1\n\n";
    for (int entry = 0; input.size() < 300000; ++entry) {
        const std::string dn = "cn=person " + std::to_string(entry) + ",ou=people,o=example";
        input += "dn: " + dn + "\nobjectclass: person\ncn: person " + std::to_string(entry) +
                 "\naclsource: o=example\naclentry: access-id:cn=admin:rwx\naclpropagate: TRUE\n"
                 "ownersource: " + dn + "\nentryowner: access-id:cn=owner\ndescription: a line of text to copy\n\n";
    }
    return input;
}

// However memory runs out, the run ends with all of the output and status
// 0, or with the one message and status 1 after a part of the output that
// comes first in it: never more, and no line twice.
void expect_whole_or_a_prefix(const run_result& result, const std::string& whole)
{
    if (result.status == 0) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.size(), whole.size());
        EXPECT_TRUE(result.out == whole);
    } else {
        EXPECT_EQ(result.err, "out of memory, program stopped\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_LT(result.out.size(), whole.size());
        EXPECT_EQ(whole.compare(0, result.out.size(), result.out), 0);
    }
}

bool allocations_can_be_made_to_fail()
{
#ifdef ACLSTRIP_SANITIZED
    return false;  // the sanitizers replace malloc themselves
#else
    return std::getenv("ACLSTRIP_UNDER_EMULATOR") == nullptr;
#endif
}

// Memory runs out only on the threads the binary starts (the workers that
// filter ranges, the thread that reads ahead), after each number of their
// allocations in turn, sampled up to more than a run makes.
TEST(memory, running_out_on_a_thread_of_its_own_is_never_a_clean_end)
{
    if (!allocations_can_be_made_to_fail())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    const std::string input = small_export();
    const run_result whole = run_aclstrip({.input = input});
    ASSERT_EQ(whole.status, 0);
    bool completed = false;
    for (long allowed = 0; allowed < 40000; allowed += 1 + allowed / 8) {
        SCOPED_TRACE("allocations allowed on other threads: " + std::to_string(allowed));
        const run_result result =
            run_aclstrip({.input = input,
                          .environment = {"LD_PRELOAD=" ACLSTRIP_WORKER_MALLOC_FAILS,
                                          "ACLSTRIP_TEST_THREAD_ALLOCATIONS=" + std::to_string(allowed)}});
        expect_whole_or_a_prefix(result, whole.out);
        completed = completed || result.status == 0;
    }
    // The last runs allowed more than a run makes.
    EXPECT_TRUE(completed);
}

// The heap and private mappings limited (ulimit -d), from too small to
// start to enough.
TEST(memory, a_data_limit_is_never_a_clean_end_short_of_the_output)
{
    if (!address_space_limit_applies())
        GTEST_SKIP() << "no data limit here";
    const std::string input = small_export();
    const run_result whole = run_aclstrip({.input = input});
    ASSERT_EQ(whole.status, 0);
    for (unsigned long limit = 512ul << 10; limit <= 12ul << 20; limit += 256ul << 10) {
        SCOPED_TRACE("data limit " + std::to_string(limit));
        expect_whole_or_a_prefix(run_aclstrip({.input = input, .data_limit = limit}), whole.out);
    }
}

}  // namespace
}  // namespace aclstrip::testing
