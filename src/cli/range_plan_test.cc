// SPDX-License-Identifier: ISC
#include "cli/range_plan.h"

#include <gtest/gtest.h>

namespace aclstrip {
namespace {

TEST(range_plan, takes_ranges_only_for_a_large_file_with_idle_cpus_for_them)
{
    constexpr std::uint64_t mib = 1 << 20;
    struct row {
        std::uint64_t size;
        unsigned cpus;
        unsigned idle;  // of the CPUs the process may run on
        bool output_is_file;
        unsigned workers;  // 0: one thread
        bool looks;        // whether the idle CPUs are counted
    };
    const row rows[] = {
        {1024 * mib, 8, 8, true, 4, true},  // the writer into a file is the limit
        {1024 * mib, 8, 8, false, 7, true},  // elsewhere the workers are
        {1024 * mib, 64, 64, false, 7, true},  // within the memory the ranged path may take
        {1024 * mib, 4, 4, true, 3, true},  // one CPU left for the writer
        {1024 * mib, 4, 4, false, 3, true},
        {32 * mib, 3, 3, true, 2, true},  // the smallest file, the fewest CPUs
        {1024 * mib, 8, 4, false, 3, true},  // what other work leaves idle
        {1024 * mib, 8, 2, false, 0, true},
        {1024 * mib, 8, 0, true, 0, true},
        {1024 * mib, 2, 8, false, 0, false},  // idle CPUs beyond the quota
        {32 * mib - 1, 8, 8, false, 0, false},
        {1024 * mib, 1, 1, true, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size << " bytes, " << r.cpus << " CPUs, " << r.idle
                                        << " idle, to a file: " << r.output_is_file);
        bool looked = false;
        const std::optional<parallel_plan> plan = range_plan(r.size, r.cpus, r.output_is_file, [&] {
            looked = true;
            return r.idle;
        });
        EXPECT_EQ(looked, r.looks);
        ASSERT_EQ(plan.has_value(), r.workers != 0);
        if (plan) {
            EXPECT_EQ(plan->workers, r.workers);
            EXPECT_EQ(plan->range_size, parallel_plan{}.range_size);
        }
    }
}

}  // namespace
}  // namespace aclstrip
