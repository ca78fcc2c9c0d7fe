// SPDX-License-Identifier: ISC
// Whether a file is filtered range by range on several threads, and how.
#include "cli/range_plan.h"

#include <algorithm>

namespace aclstrip {
namespace {

#ifdef ACLSTRIP_FORCE_RANGES
// A build for the tests, which run it as they run the command: every input
// but an empty one is cut into ranges of this many bytes (more for a large
// input, so that it has at most a few thousand), filtered by three workers
// whatever the machine, each with the smallest reader block a worker may
// have (the longest line the line reader hands out whole), so that lines
// cross blocks as often as they can.
constexpr std::uint64_t forced_range_size = ACLSTRIP_FORCE_RANGES;
constexpr std::uint64_t forced_most_ranges = 4096;
constexpr std::size_t forced_block_size = 64 << 10;
#else
// Below this the look at the CPUs, the threads' start and the first
// range's wait are not repaid.
constexpr std::uint64_t smallest_file = 32 << 20;

// The writer needs a CPU of its own, and ranges pay only with two workers
// beside it: one worker hands over work at the cost of wake-ups and gains
// nothing.
constexpr unsigned least_workers = 2;

// Into a regular file the one writer's copies into the page cache are the
// limit, and four workers keep up with it.
constexpr unsigned most_workers_to_file = 4;

// Elsewhere (a pipe, /dev/null) the workers' filtering is the limit, and
// each one more helps up to seven. Every worker holds a reader and two
// ranges' output, so seven with ranges of 512 KiB stay near the 16 MB the
// ranged path may take; larger ranges would pass it.
constexpr unsigned most_workers_elsewhere = 7;
#endif

}  // namespace

std::optional<parallel_plan> range_plan(std::uint64_t size, unsigned cpus, bool output_is_file,
                                        const std::function<unsigned()>& idle_cpus)
{
#ifdef ACLSTRIP_FORCE_RANGES
    static_cast<void>(cpus);
    static_cast<void>(output_is_file);
    static_cast<void>(idle_cpus);
    if (size == 0)
        return std::nullopt;
    return parallel_plan{3, std::max(forced_range_size, size / forced_most_ranges), forced_block_size, 2};
#else
    if (size < smallest_file || cpus < least_workers + 1)
        return std::nullopt;
    // CPUs that other work keeps busy would stall the ranges in turn: the
    // writer waits for each range in file order, and a worker that waits
    // for a CPU holds up all that follow. Only the CPUs this process may
    // run on count, so work pinned elsewhere takes nothing from the plan.
    const unsigned free_cpus = std::min(cpus, idle_cpus());
    if (free_cpus < least_workers + 1)
        return std::nullopt;
    parallel_plan plan;
    plan.workers = std::min(free_cpus - 1, output_is_file ? most_workers_to_file : most_workers_elsewhere);
    return plan;
#endif
}

}  // namespace aclstrip
