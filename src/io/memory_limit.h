// SPDX-License-Identifier: ISC
// Memory that a control group allows: an allocation past it fails, so that
// the run ends with its out-of-memory message instead of being killed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace aclstrip {

// How much more memory the process's memory cgroups let it take, where any
// sets a limit: over the groups that hold it, the least of the limit, less
// what the group uses, plus the file cache it holds, which the kernel gives
// back before it runs out. `root` as for cgroup_directories.
std::optional<std::uint64_t> cgroup_memory_room(const std::string& root);

// Lowers the process's data limit (RLIMIT_DATA, which counts the heap and
// every private writable mapping, thread stacks included) to what it uses
// now plus that room, less an eighth for what the kernel takes beside it,
// but never to less than 256 MiB above what it uses now, which every run
// of a real export stays within: only a run that holds a DN far larger
// than any directory has meets the limit. A cgroup's limit is met when
// memory is touched, and the kernel then kills the process; a data limit
// fails the allocation itself, and the run ends with its out-of-memory
// message. Nothing changes where no cgroup sets a limit, or the data limit
// is lower already.
void keep_within_memory_cgroups();

}  // namespace aclstrip
