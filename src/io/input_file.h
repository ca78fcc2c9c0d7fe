// SPDX-License-Identifier: ISC
// The input file as it was opened: its descriptor, what it is, and its size
// then, which bounds every read of it.
#pragma once

#include <algorithm>
#include <cstddef>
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

// One read of the input file at `offset`, made by `read(buffer, count)`,
// bounded by the size it had when opened: at most up to that size, and
// there one byte more, to see the file's end. A file that ends before that
// size or goes on after it has changed: the read fails (-1), and `changed`
// is set.
template <class read_function>
long read_within_size(std::uint64_t size, std::uint64_t offset, char* buffer, std::size_t capacity,
                      read_function read, bool& changed)
{
    if (capacity == 0 || offset > size)
        return 0;
    const std::uint64_t left = size - offset;
    const long count = read(buffer, left == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left)));
    if (count < 0)
        return count;
    if ((count == 0) != (left == 0)) {
        changed = true;
        return -1;
    }
    return count;
}

}  // namespace aclstrip
