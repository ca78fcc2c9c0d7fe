// SPDX-License-Identifier: ISC
#include "cli/range_plan.h"

#include <gtest/gtest.h>

namespace aclstrip {
namespace {

TEST(range_plan, takes_ranges_only_for_a_large_file_with_cpus_free)
{
    constexpr std::uint64_t mib = 1 << 20;
    struct row {
        std::uint64_t size;
        cpu_room room;
        unsigned workers;  // 0: one thread
    };
    const row rows[] = {
        {1024 * mib, {8, 0}, 4},  // workers beyond four gain little
        {1024 * mib, {4, 0}, 3},  // one CPU left for the writer
        {16 * mib, {3, 0}, 2},    // the smallest file, the fewest CPUs
        {16 * mib - 1, {8, 0}, 0},
        {1024 * mib, {2, 0}, 0},
        {1024 * mib, {8, 5}, 2},  // what other work leaves free
        {1024 * mib, {8, 6}, 0},
        {1024 * mib, {8, 40}, 0},  // more busy than usable
    };
    for (const row& r : rows) {
        const std::optional<parallel_plan> plan = range_plan(r.size, r.room);
        SCOPED_TRACE(testing::Message() << r.size << " bytes, " << r.room.usable << " usable, " << r.room.busy << " busy");
        ASSERT_EQ(plan.has_value(), r.workers != 0);
        if (plan) {
            EXPECT_EQ(plan->workers, r.workers);
        }
    }
}

TEST(range_plan, counts_other_work_on_this_machine)
{
    const cpu_room room = cpu_room_now();
    EXPECT_GE(room.usable, 1u);
    // This test's own thread is not counted as other work.
    EXPECT_LT(room.busy, 100000u);
}

}  // namespace
}  // namespace aclstrip
