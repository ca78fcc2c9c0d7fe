// SPDX-License-Identifier: ISC
// Whether a file is filtered range by range on several threads, and how.
#include "cli/range_plan.h"

#include "io/kernel_files.h"
#include "io/usable_cpus.h"
#include "ldif/line_reader.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace aclstrip {
namespace {

#ifdef ACLSTRIP_FORCE_RANGES
// A build for the tests, which run it as they run the command: every input
// but an empty one is cut into ranges of this many bytes (more for a large
// input, so that it has at most a few thousand), filtered by three workers
// whatever the machine.
constexpr std::uint64_t forced_range_size = ACLSTRIP_FORCE_RANGES;
constexpr std::uint64_t forced_most_ranges = 4096;
#else
// Below this the threads cost more than they bring.
constexpr std::uint64_t smallest_file = 16 << 20;

// Workers beyond these gain little, for the writer writes alone, and each
// holds a reader and two ranges' output in memory: four with ranges of
// 512 KiB (the plan's default) peak at about 11 MB. Ranges of 768 KiB were
// 4% faster at 15 MB, 1 MiB no faster at 18 MB; the bound is 16 MB.
constexpr unsigned most_workers = 4;

// The writer needs a CPU of its own, and ranges pay only with two workers
// beside it.
constexpr unsigned least_workers = 2;
#endif

}  // namespace

std::optional<parallel_plan> range_plan(std::uint64_t size, const cpu_room& room)
{
#ifdef ACLSTRIP_FORCE_RANGES
    static_cast<void>(room);
    if (size == 0)
        return std::nullopt;
    return parallel_plan{3, std::max(forced_range_size, size / forced_most_ranges), line_reader::longest_whole_line, 2};
#else
    if (size < smallest_file)
        return std::nullopt;
    const unsigned free_cpus = room.usable > room.busy ? room.usable - room.busy : 0;
    if (free_cpus < least_workers + 1)
        return std::nullopt;
    parallel_plan plan;
    plan.workers = std::min(free_cpus - 1, most_workers);
    return plan;
#endif
}

cpu_room cpu_room_now()
{
    cpu_room room;
    room.usable = usable_cpus();
    // /proc/loadavg: "1.00 0.50 0.25 RUNNABLE/THREADS LAST_PID", where
    // RUNNABLE counts the threads that run or wait to run right now, this
    // one included.
    unsigned runnable = 0;
    if (std::sscanf(file_text("/proc/loadavg").c_str(), "%*s %*s %*s %u/", &runnable) == 1 && runnable > 1)
        room.busy = runnable - 1;
    return room;
}

}  // namespace aclstrip
