// SPDX-License-Identifier: ISC
// Whether a file is filtered range by range on several threads, and how.
#pragma once

#include "filter/parallel_filter.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace aclstrip {

// The plan for a regular file of `size` bytes, for a process that may run
// on `cpus` CPUs at once (the affinity mask, lowered to a CPU quota), or
// none where one thread does as well: a file too small to pay for the
// threads, or too few CPUs for them, or too few of those free of other
// work. `idle_cpus` tells how many of the CPUs the process may run on are
// idle now; it takes a moment, and is asked only where the answer can
// matter. `output_is_file`: standard output is a regular file, whose
// writes into the page cache bound the run whatever the number of workers.
std::optional<parallel_plan> range_plan(std::uint64_t size, unsigned cpus, bool output_is_file,
                                        const std::function<unsigned()>& idle_cpus);

// How long the plan watches the CPUs for idle time, in milliseconds: one
// tick of the kernel's CPU time counts.
constexpr unsigned idle_sample_ms = 10;

}  // namespace aclstrip
