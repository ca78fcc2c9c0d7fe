// SPDX-License-Identifier: ISC
// How many CPUs the process can keep busy at once, so that work is spread
// over threads only where they can run side by side.
#include "io/usable_cpus.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string_view>
#include <vector>

namespace aclstrip {
namespace {

// A hierarchy that can hold a CPU quota, as mounted: the group at its mount
// point, and where that is.
struct cpu_hierarchy {
    std::string group_root;
    std::string mount_point;
    bool version_2;
};

bool has_item(std::string_view list, std::string_view item)
{
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (list.substr(start, comma - start) == item)
            return true;
        start = comma + 1;
    }
    return false;
}

// From /proc/self/mountinfo: "ID PARENT DEV ROOT POINT OPTIONS [TAGS] -
// TYPE SOURCE SUPER_OPTIONS". The cgroup2 hierarchy, and the v1 one that
// holds the cpu controller.
std::vector<cpu_hierarchy> cpu_hierarchies(const std::string& root)
{
    std::vector<cpu_hierarchy> found;
    std::ifstream mounts(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, group_root, point, field;
        fields >> id >> parent >> device >> group_root >> point;
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        if (type == "cgroup2" || (type == "cgroup" && has_item(options, "cpu")))
            found.push_back({group_root, point, type == "cgroup2"});
    }
    return found;
}

// From /proc/self/cgroup: "0::PATH" for cgroup2, "ID:CONTROLLERS:PATH" for
// each v1 hierarchy.
std::optional<std::string> own_group(const std::string& root, bool version_2)
{
    std::ifstream groups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        if (version_2 ? line.compare(0, first, "0") == 0 && controllers.empty() : has_item(controllers, "cpu"))
            return line.substr(second + 1);
    }
    return std::nullopt;
}

// Where `group` is as seen below `top`, the group at the hierarchy's mount
// point: empty for `top` itself, nullopt for a group outside it (not
// mounted here).
std::optional<std::string> path_below(const std::string& group, const std::string& top)
{
    const std::string_view prefix = top == "/" ? std::string_view() : std::string_view(top);
    if (group.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string rest = group.substr(prefix.size());
    if (rest == "/")
        rest.clear();
    if (!rest.empty() && rest[0] != '/')
        return std::nullopt;
    return rest;
}

// The quota set in one group's directory alone.
std::optional<double> quota_in(const std::string& directory, bool version_2)
{
    std::string quota;
    double period = 0;
    if (version_2) {
        std::ifstream(directory + "/cpu.max") >> quota >> period;
    } else {
        std::ifstream(directory + "/cpu.cfs_quota_us") >> quota;
        std::ifstream(directory + "/cpu.cfs_period_us") >> period;
    }
    char* end = nullptr;
    const double time = std::strtod(quota.c_str(), &end);
    if (quota.empty() || *end != '\0' || time <= 0 || period <= 0)
        return std::nullopt;
    return time / period;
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
    for (const cpu_hierarchy& hierarchy : cpu_hierarchies(root)) {
        const std::optional<std::string> group = own_group(root, hierarchy.version_2);
        std::optional<std::string> below = group ? path_below(*group, hierarchy.group_root) : std::nullopt;
        if (!below)
            continue;
        // The group's own quota and those of the groups above it all apply.
        for (;;) {
            const std::optional<double> quota = quota_in(root + hierarchy.mount_point + *below, hierarchy.version_2);
            if (quota && (!tightest || *quota < *tightest))
                tightest = quota;
            if (below->empty())
                break;
            below->erase(below->rfind('/'));
        }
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
