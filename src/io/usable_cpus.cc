// SPDX-License-Identifier: ISC
// How many CPUs the process can keep busy at once, so that work is spread
// over threads only where they can run side by side.
#include "io/usable_cpus.h"

#include "io/cgroups.h"
#include "io/kernel_files.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string_view>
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

unsigned affinity_cpus()
{
    for (std::size_t words = 16; words <= 16384; words *= 4) {
        std::vector<unsigned long> mask(words);
        if (sched_getaffinity(0, words * sizeof(unsigned long), reinterpret_cast<cpu_set_t*>(mask.data())) == 0) {
            unsigned count = 0;
            for (const unsigned long word : mask)
                count += static_cast<unsigned>(std::popcount(word));
            return std::max(count, 1U);
        }
        if (errno != EINVAL)
            break;
    }
    return 1;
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

unsigned usable_cpus()
{
    const unsigned allowed = affinity_cpus();
    const std::optional<double> quota = cgroup_cpu_quota("");
    if (!quota || *quota >= allowed)
        return allowed;
    return std::max(static_cast<unsigned>(*quota), 1U);
}

}  // namespace aclstrip
