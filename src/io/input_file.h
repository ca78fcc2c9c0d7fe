// SPDX-License-Identifier: ISC
// The input file as it was opened: its descriptor, what it is, and its size
// then, which bounds every read of it.
#pragma once

#include <cstdint>
#include <optional>
#include <sys/stat.h>

namespace aclstrip {

struct input_file {
    int fd = -1;
    // What was opened, for checks against other files.
    struct stat status {};
    // The size when opened. 0 for a file that reports none (those under
    // /proc): such a file is read to its end.
    std::uint64_t size = 0;
};

// Opens `file_name` for reading without waiting, and only a regular file:
// the type is checked again on what was opened, so that a path that turned
// into a FIFO since it was checked is refused, not waited on. nullopt when
// it cannot be opened or is not a regular file.
std::optional<input_file> open_input_file(const char* file_name);

}  // namespace aclstrip
