// SPDX-License-Identifier: ISC
// An input read at any offset, by several threads at once.
#include "io/positional_source.h"

#include "io/signals.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace aclstrip {
namespace {

// pread with the count capped at SSIZE_MAX, the most its result can report, and made again when a
// signal interrupts it.
long read_some_at(int fd, char* buffer, std::size_t capacity, std::uint64_t offset)
{
    return retry_interrupted(
        [&] { return ::pread(fd, buffer, std::min<std::size_t>(capacity, SSIZE_MAX), static_cast<off_t>(offset)); });
}

}  // namespace

long fd_positional_source::read_at(char* buffer, std::size_t capacity, std::uint64_t offset)
{
    const auto read_there = [this, offset](char* into, std::size_t count) {
        return read_some_at(fd_, into, count, offset);
    };
    bool changed = false;
    const long count = read_within_size(size_, offset, buffer, capacity, read_there, changed);
    // Relaxed is enough: the flag is only ever set to true here and carries no other data with it.
    if (changed)
        changed_.store(true, std::memory_order_relaxed);
    return count;
}

bool reads_at_offsets(const input_file& file)
{
    char byte = 0;
    // An empty file gives 0, not -1, so it counts as readable at offsets; only a failing pread,
    // such as one with ESPIPE, gives false.
    return read_some_at(file.fd, &byte, 1, 0) >= 0;
}

}  // namespace aclstrip
