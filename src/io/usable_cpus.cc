// SPDX-License-Identifier: ISC
// How many CPUs the process can keep busy at once, so that work is spread
// over threads only where they can run side by side.
#include "io/usable_cpus.h"

#include "io/cgroups.h"
#include "io/kernel_files.h"
#include "io/signals.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string_view>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace aclstrip {
namespace {

// The quota set in one group's directory alone: cpu.max holds "QUOTA
// PERIOD" or "max PERIOD".
std::optional<double> quota_in(const std::string& directory, bool version_2)
{
    double quota = 0;
    double period = 0;
    if (version_2) {
        const std::string text = file_text(directory + "/cpu.max");
        const std::size_t space = text.find(' ');
        if (space != std::string::npos) {
            quota = positive_number(std::string_view(text).substr(0, space));
            period = positive_number(std::string_view(text).substr(space + 1));
        }
    } else {
        quota = positive_number(file_text(directory + "/cpu.cfs_quota_us"));
        period = positive_number(file_text(directory + "/cpu.cfs_period_us"));
    }
    if (quota == 0 || period == 0)
        return std::nullopt;
    return quota / period;
}

constexpr unsigned word_bits = 8 * sizeof(unsigned long);

// The affinity mask, a bit per CPU; empty where it cannot be had.
std::vector<unsigned long> affinity_mask()
{
    for (std::size_t words = 16; words <= 16384; words *= 4) {
        std::vector<unsigned long> mask(words);
        if (sched_getaffinity(0, words * sizeof(unsigned long), reinterpret_cast<cpu_set_t*>(mask.data())) == 0)
            return mask;
        if (errno != EINVAL)
            break;
    }
    return {};
}

unsigned affinity_cpus()
{
    unsigned count = 0;
    for (const unsigned long word : affinity_mask())
        count += static_cast<unsigned>(std::popcount(word));
    return std::max(count, 1U);
}

// Each allowed CPU's idle time so far, in clock ticks, from /proc/stat's
// "cpuN user nice system idle iowait ..." lines: idle and iowait, for a
// CPU that waits for a disk runs anything that is ready.
std::vector<unsigned long long> idle_ticks(const std::vector<unsigned long>& mask)
{
    std::vector<unsigned long long> ticks;
    const std::string text = file_text("/proc/stat");
    for (std::size_t at = text.find("\ncpu"); at != std::string::npos; at = text.find("\ncpu", at + 1)) {
        unsigned cpu = 0;
        unsigned long long idle = 0;
        unsigned long long iowait = 0;
        if (std::sscanf(text.c_str() + at + 1, "cpu%u %*u %*u %*u %llu %llu", &cpu, &idle, &iowait) != 3)
            continue;
        if (cpu / word_bits < mask.size() && (mask[cpu / word_bits] >> (cpu % word_bits) & 1) != 0)
            ticks.push_back(idle + iowait);
    }
    return ticks;
}

void wait_for(unsigned milliseconds)
{
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    // What is left of the wait is written back into `left`, so a retry
    // sleeps only that.
    retry_interrupted([&] { return nanosleep(&left, &left); });
}

}  // namespace

std::optional<double> cgroup_cpu_quota(const std::string& root)
{
    std::optional<double> tightest;
    for (const cgroup_directory& group : cgroup_directories(root, "cpu")) {
        const std::optional<double> quota = quota_in(group.path, group.version_2);
        if (quota && (!tightest || *quota < *tightest))
            tightest = quota;
    }
    return tightest;
}

unsigned idle_allowed_cpus(unsigned wait_ms)
{
    const std::vector<unsigned long> mask = affinity_mask();
    const std::vector<unsigned long long> before = idle_ticks(mask);
    if (before.empty())
        return affinity_cpus();
    wait_for(wait_ms);
    const std::vector<unsigned long long> after = idle_ticks(mask);
    if (after.size() != before.size())
        return affinity_cpus();
    // The counts move in whole ticks (10 ms where USER_HZ is 100): over a
    // wait of one tick an idle CPU gains one, a busy one none, and one that
    // is busy half the time either, as it happens.
    const double least_ticks = static_cast<double>(sysconf(_SC_CLK_TCK)) * wait_ms / 2000;
    unsigned idle = 0;
    for (std::size_t cpu = 0; cpu < before.size(); ++cpu)
        if (static_cast<double>(after[cpu] - before[cpu]) >= least_ticks)
            ++idle;
    return idle;
}

unsigned usable_cpus()
{
    const unsigned allowed = affinity_cpus();
    const std::optional<double> quota = cgroup_cpu_quota("");
    if (!quota || *quota >= allowed)
        return allowed;
    return std::max(static_cast<unsigned>(*quota), 1U);
}

}  // namespace aclstrip
