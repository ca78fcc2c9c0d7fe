// SPDX-License-Identifier: ISC
// The process's control groups: where their files are.
#include "io/cgroups.h"

#include "io/kernel_files.h"

#include <algorithm>
#include <optional>

namespace aclstrip {
namespace {

// A hierarchy as mounted: the group at its mount point, and where that is.
struct hierarchy {
    std::string group_root;
    std::string mount_point;
    bool version_2;
};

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
// holds the controller.
std::vector<hierarchy> hierarchies(const std::string& root, std::string_view controller)
{
    std::vector<hierarchy> found;
    const std::string text = file_text(root + "/proc/self/mountinfo");
    for (const std::string_view line : split(text, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        if (fields.end() - dash < 4)
            continue;
        const std::string_view type = dash[1];
        if (type == "cgroup2" || (type == "cgroup" && has_item(dash[3], controller)))
            found.push_back({std::string(fields[3]), std::string(fields[4]), type == "cgroup2"});
    }
    return found;
}

// From /proc/self/cgroup: "0::PATH" for cgroup2, "ID:CONTROLLERS:PATH" for
// each v1 hierarchy.
std::optional<std::string> own_group(const std::string& root, bool version_2, std::string_view controller)
{
    const std::string text = file_text(root + "/proc/self/cgroup");
    for (const std::string_view line : split(text, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        if (version_2 ? line.substr(0, first) == "0" && controllers.empty() : has_item(controllers, controller))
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

}  // namespace

std::vector<cgroup_directory> cgroup_directories(const std::string& root, std::string_view controller)
{
    std::vector<cgroup_directory> directories;
    for (const hierarchy& mounted : hierarchies(root, controller)) {
        const std::optional<std::string> group = own_group(root, mounted.version_2, controller);
        std::optional<std::string> below = group ? path_below(*group, mounted.group_root) : std::nullopt;
        if (!below)
            continue;
        for (;;) {
            directories.push_back({root + mounted.mount_point + *below, mounted.version_2});
            if (below->empty())
                break;
            below->erase(below->rfind('/'));
        }
    }
    return directories;
}

}  // namespace aclstrip
