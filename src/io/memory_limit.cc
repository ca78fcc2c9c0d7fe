// SPDX-License-Identifier: ISC
// Memory that a control group allows.
#include "io/memory_limit.h"

#include "io/cgroups.h"
#include "io/kernel_files.h"

#include <algorithm>
#include <string_view>
#include <sys/resource.h>

namespace aclstrip {
namespace {

// cgroup v1 writes "no limit" as the largest page-aligned number.
constexpr double no_limit_from = 1ULL << 62;

// Data the process may always add to what it has at start, whatever room
// the groups seem to leave: the ranged path with all its workers, and an
// entry's DN and a source DN of 8 MiB each in any script, fit in it. The
// room read at start is a guess (it counts other processes' memory that
// the kernel would reclaim or swap out for this one, and ignores every
// change after it), so it is trusted only for a run that holds values of
// a size no real export has, where the kernel's kill would otherwise end
// it without a message.
constexpr double always_allowed = 256.0 * (1 << 20);

// The number after `key` and a blank at a line's start in `text` (as in
// memory.stat and /proc/self/status), or 0.
double field(std::string_view text, std::string_view key)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.substr(0, key.size()) == key && line.size() > key.size() &&
            (line[key.size()] == ' ' || line[key.size()] == '\t')) {
            const std::string_view number = line.substr(line.find_first_not_of(" \t", key.size()));
            return positive_number(number.substr(0, number.find(' ')));
        }
        at = end + 1;
    }
    return 0;
}

// The room that one group's own limit leaves, or nullopt where it sets none.
std::optional<double> room_in(const cgroup_directory& group)
{
    const std::string at = group.path + "/";
    const double limit = positive_number(file_text(at + (group.version_2 ? "memory.max" : "memory.limit_in_bytes")));
    if (limit == 0 || limit >= no_limit_from)
        return std::nullopt;
    const double used = positive_number(file_text(at + (group.version_2 ? "memory.current" : "memory.usage_in_bytes")));
    const std::string stat = file_text(at + "memory.stat");
    // v1 counts the cache of the groups below in total_cache.
    const double cache =
        group.version_2 ? field(stat, "file") : std::max(field(stat, "total_cache"), field(stat, "cache"));
    return std::max(limit - used + cache, 0.0);
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_room(const std::string& root)
{
    std::optional<double> least;
    for (const cgroup_directory& group : cgroup_directories(root, "memory")) {
        const std::optional<double> room = room_in(group);
        if (room && (!least || *room < *least))
            least = room;
    }
    if (!least)
        return std::nullopt;
    return static_cast<std::uint64_t>(*least);
}

void keep_within_memory_cgroups()
{
    const std::optional<std::uint64_t> room = cgroup_memory_room("");
    if (!room)
        return;
    const double data_in_use = field(file_text("/proc/self/status"), "VmData:") * 1024;
    const double allowed = std::max(static_cast<double>(*room - *room / 8), always_allowed);
    const auto limit = static_cast<rlim_t>(data_in_use + allowed);
    rlimit data{};
    if (getrlimit(RLIMIT_DATA, &data) != 0 || (data.rlim_cur != RLIM_INFINITY && data.rlim_cur <= limit))
        return;
    data.rlim_cur = limit;
    setrlimit(RLIMIT_DATA, &data);
}

}  // namespace aclstrip
