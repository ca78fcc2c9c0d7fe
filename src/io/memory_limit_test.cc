// SPDX-License-Identifier: ISC
#include "io/memory_limit.h"

#include "support/file_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aclstrip {
namespace {

// The files a process sees, written under a directory of their own.
struct memory_case {
    // Names the case in the trace of a failing expectation.
    const char* name;
    // Paths under the tree's root, each with its whole content; a file left out reads as empty, so
    // any number taken from it is 0.
    testing::file_list files;
    // What cgroup_memory_room should return, nullopt where no group sets a limit.
    std::optional<std::uint64_t> room;
};

// A mountinfo line with a cgroup2 mount at /sys/fs/cgroup, which the v2 cases' group files sit
// under.
const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
// A v1 mount carrying the memory controller at /sys/fs/cgroup/memory, which the v1 cases' group
// files sit under.
const std::string v1_mount = "31 25 0:27 / /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup rw,memory\n";

// Worked numbers: 1000000 - 600000 + 150000 file = 550000; in the tighter case a/b sets max and a
// leaves 500000 - 450000 + 0 = 50000; 1000 - 5000, with no memory.stat, is below zero and clamps
// to 0; the v1 number is past 2^62, so no limit; 268435456 - 68435456 + the larger of total_cache
// 2000 and cache 1000 = 200002000.
const memory_case memory_cases[] = {
    {"v2, no limit",
     {{"proc/self/mountinfo", v2_mount}, {"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/memory.max", "max\n"}},
     std::nullopt},
    {"v2, the limit less what is used, plus the file cache",
     {{"proc/self/mountinfo", v2_mount},
      {"proc/self/cgroup", "0::/a\n"},
      {"sys/fs/cgroup/a/memory.max", "1000000\n"},
      {"sys/fs/cgroup/a/memory.current", "600000\n"},
      {"sys/fs/cgroup/a/memory.stat", "anon 400000\nfile 150000\nkernel 50000\n"}},
     550000},
    {"v2, a tighter group above",
     {{"proc/self/mountinfo", v2_mount},
      {"proc/self/cgroup", "0::/a/b\n"},
      {"sys/fs/cgroup/a/b/memory.max", "max\n"},
      {"sys/fs/cgroup/a/memory.max", "500000\n"},
      {"sys/fs/cgroup/a/memory.current", "450000\n"},
      {"sys/fs/cgroup/a/memory.stat", "file 0\n"}},
     50000},
    {"v2, used beyond the limit",
     {{"proc/self/mountinfo", v2_mount},
      {"proc/self/cgroup", "0::/a\n"},
      {"sys/fs/cgroup/a/memory.max", "1000\n"},
      {"sys/fs/cgroup/a/memory.current", "5000\n"}},
     0},
    {"v1, no limit written as the largest number",
     {{"proc/self/mountinfo", v1_mount},
      {"proc/self/cgroup", "4:memory:/job\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "9223372036854771712\n"}},
     std::nullopt},
    {"v1, with the cache of the groups below",
     {{"proc/self/mountinfo", v1_mount},
      {"proc/self/cgroup", "4:memory:/job\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "268435456\n"},
      {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "68435456\n"},
      {"sys/fs/cgroup/memory/job/memory.stat", "cache 1000\nrss 5000\ntotal_cache 2000\n"}},
     200002000},
};

TEST(cgroup_memory_room, is_the_least_any_group_leaves)
{
    for (const memory_case& c : memory_cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per case, so no file of one case is seen by the next.
        const testing::file_tree tree(c.files);
        EXPECT_EQ(cgroup_memory_room(tree.root()), c.room);
    }
}

}  // namespace
}  // namespace aclstrip
