// SPDX-License-Identifier: ISC
// How many CPUs the process can keep busy at once, so that work is spread
// over threads only where they can run side by side.
#include "io/usable_cpus.h"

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

// A hierarchy that can hold a CPU quota, as mounted: the group at its mount
// point, and where that is.
struct cpu_hierarchy {
    std::string group_root;
    std::string mount_point;
    bool version_2;
};

// The whole of a small file, empty when it cannot be read. Plain reads: the
// command uses no iostream, whose set-up alone would touch most of a
// megabyte.
std::string file_text(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char block[4096];
    for (;;) {
        const ssize_t count = read(fd, block, sizeof block);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(block, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

// The pieces of `text` between the separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        if (end == text.size())
            return pieces;
        start = end + 1;
    }
}

bool has_item(std::string_view list, std::string_view item)
{
    const std::vector<std::string_view> items = split(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// From /proc/self/mountinfo: "ID PARENT DEV ROOT POINT OPTIONS [TAGS] -
// TYPE SOURCE SUPER_OPTIONS". The cgroup2 hierarchy, and the v1 one that
// holds the cpu controller.
std::vector<cpu_hierarchy> cpu_hierarchies(const std::string& root)
{
    std::vector<cpu_hierarchy> found;
    const std::string text = file_text(root + "/proc/self/mountinfo");
    for (const std::string_view line : split(text, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        if (fields.end() - dash < 4)
            continue;
        const std::string_view type = dash[1];
        if (type == "cgroup2" || (type == "cgroup" && has_item(dash[3], "cpu")))
            found.push_back({std::string(fields[3]), std::string(fields[4]), type == "cgroup2"});
    }
    return found;
}

// From /proc/self/cgroup: "0::PATH" for cgroup2, "ID:CONTROLLERS:PATH" for
// each v1 hierarchy.
std::optional<std::string> own_group(const std::string& root, bool version_2)
{
    const std::string text = file_text(root + "/proc/self/cgroup");
    for (const std::string_view line : split(text, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        if (version_2 ? line.substr(0, first) == "0" && controllers.empty() : has_item(controllers, "cpu"))
            return std::string(line.substr(second + 1));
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

// A positive number that is all of `text` but for a line end; 0 for
// anything else ("max", "-1", nothing).
double positive_number(std::string_view text)
{
    const std::string digits(text.substr(0, text.find('\n')));
    char* end = nullptr;
    const double number = std::strtod(digits.c_str(), &end);
    return !digits.empty() && *end == '\0' && number > 0 ? number : 0;
}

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
