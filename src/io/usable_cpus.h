// SPDX-License-Identifier: ISC
// How many CPUs the process can keep busy at once, so that work is spread
// over threads only where they can run side by side.
#pragma once

#include <optional>
#include <string>

namespace aclstrip {

// The CPUs the affinity mask allows, or fewer where a CPU quota of the
// process's cgroups gives less time than that: whole CPUs' worth of time,
// rounded down, and at least 1.
unsigned usable_cpus();

// How many of the CPUs the affinity mask allows stayed idle for at least
// half of a short wait (`wait_ms`), by the idle time /proc/stat counts for
// each: a CPU that other work keeps busy is not one a thread of this
// process would have to itself. All of the allowed CPUs where /proc/stat
// cannot be read.
unsigned idle_allowed_cpus(unsigned wait_ms);

// The tightest CPU quota set on the process's cgroup or on any group above
// it, in CPUs' worth of time (cgroup v2's cpu.max; v1's cpu.cfs_quota_us over
// cpu.cfs_period_us), or nullopt where none is set. `root` comes before
// every path read: empty for the process's own files, a directory holding
// proc/self/ and the cgroup trees in tests.
std::optional<double> cgroup_cpu_quota(const std::string& root);

}  // namespace aclstrip
