// SPDX-License-Identifier: ISC
// Whether a file is filtered range by range on several threads, and how.
#pragma once

#include "filter/parallel_filter.h"

#include <cstdint>
#include <optional>

namespace aclstrip {

// What the machine offers this run.
struct cpu_room {
    unsigned usable = 1;    // CPUs the process may use (affinity, cgroup quota)
    unsigned busy = 0;      // of those, kept busy by other work right now
};

// The plan for a regular file of `size` bytes, or none where one thread
// does as well: a file too small to pay for the threads, or too few CPUs
// free for them.
std::optional<parallel_plan> range_plan(std::uint64_t size, const cpu_room& room);

// The room on this machine now.
cpu_room cpu_room_now();

}  // namespace aclstrip
