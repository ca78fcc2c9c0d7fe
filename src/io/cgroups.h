// SPDX-License-Identifier: ISC
// The process's control groups: where their files are, for the limits they
// set on the process (CPU time, memory).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace aclstrip {

// The directory of one group whose limits apply to the process.
struct cgroup_directory {
    std::string path;
    bool version_2;  // cgroup v2's files, else v1's
};

// The directories of the groups that hold the process, in the v1 hierarchy
// that has `controller` ("cpu", "memory") and in the v2 one, each from the
// process's own group up to the hierarchy's top: every one's limits apply.
// `root` comes before every path read: empty for the process's own files, a
// directory holding proc/self/ and the cgroup trees in tests.
std::vector<cgroup_directory> cgroup_directories(const std::string& root, std::string_view controller);

}  // namespace aclstrip
