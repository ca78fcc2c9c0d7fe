// SPDX-License-Identifier: ISC
#include "io/usable_cpus.h"

#include "support/file_tree.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace aclstrip {
namespace {

// The files a process sees, written under a directory of their own: each
// pair is a path below the root and its text.
struct cgroup_case {
    const char* name;
    testing::file_list files;
    std::optional<double> quota;
};

// The first CPU of a set, alone in a set of its own.
cpu_set_t first_cpu_of(const cpu_set_t& cpus)
{
    int first = 0;
    while (!CPU_ISSET(first, &cpus))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return one;
}

const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
const std::string v1_mounts =
    "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "32 25 0:28 / /sys/fs/cgroup/cpuset rw shared:10 - cgroup cgroup rw,cpuset\n";

const cgroup_case cgroup_cases[] = {
    {"no cgroup mounted", {{"proc/self/mountinfo", "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"}}, std::nullopt},
    {"v2, no quota anywhere",
     {{"proc/self/mountinfo", v2_mount}, {"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
     std::nullopt},
    {"v2, own quota",
     {{"proc/self/mountinfo", v2_mount}, {"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/cpu.max", "150000 100000\n"}},
     1.5},
    {"v2, a tighter quota above",
     {{"proc/self/mountinfo", v2_mount},
      {"proc/self/cgroup", "0::/a/b\n"},
      {"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"},
      {"sys/fs/cgroup/a/cpu.max", "25000 100000\n"}},
     0.25},
    {"v1 cpu controller beside others",
     {{"proc/self/mountinfo", v1_mounts},
      {"proc/self/cgroup", "5:cpuset:/\n4:cpu,cpuacct:/job\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "50000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
     0.5},
    {"v1 and v2 both: the tighter",
     {{"proc/self/mountinfo", v2_mount + v1_mounts},
      {"proc/self/cgroup", "4:cpu,cpuacct:/\n0::/a\n"},
      {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
     2.0},
    {"a container's own group mounted as the root",
     {{"proc/self/mountinfo", "30 25 0:26 /box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/box/job\n"},
      {"sys/fs/cgroup/job/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     1.0},
    {"a group outside what is mounted",
     {{"proc/self/mountinfo", "30 25 0:26 /box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/boxer\n"},
      {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     std::nullopt},
};

TEST(cgroup_cpu_quota, is_the_tightest_set_on_the_group_or_above)
{
    for (const cgroup_case& c : cgroup_cases) {
        SCOPED_TRACE(c.name);
        const testing::file_tree tree(c.files);
        EXPECT_EQ(cgroup_cpu_quota(tree.root()), c.quota);
    }
}

TEST(usable_cpus, follows_the_affinity_mask)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const unsigned all = usable_cpus();
    EXPECT_GE(all, 1U);
    EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));
    const cpu_set_t one = first_cpu_of(before);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cpus(), 1U);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

// Only the CPUs the process may run on are looked at: pinned to one CPU
// that a busy loop holds, none is idle, however idle the others are.
TEST(idle_allowed_cpus, counts_only_allowed_cpus_that_are_idle)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_LE(idle_allowed_cpus(20), static_cast<unsigned>(CPU_COUNT(&before)));
    const cpu_set_t one = first_cpu_of(before);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> done{false};
    std::thread busy([&done] {
        while (!done.load(std::memory_order_relaxed)) {
        }
    });
    const unsigned idle = idle_allowed_cpus(50);
    done = true;
    busy.join();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(idle, 0U);
}

}  // namespace
}  // namespace aclstrip
