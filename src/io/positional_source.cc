// SPDX-License-Identifier: ISC
// An input read at any offset, by several threads at once.
#include "io/positional_source.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace aclstrip {
namespace {

long read_some_at(int fd, char* buffer, std::size_t capacity, std::uint64_t offset)
{
    for (;;) {
        const ssize_t count =
            ::pread(fd, buffer, std::min<std::size_t>(capacity, SSIZE_MAX), static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

}  // namespace

long fd_positional_source::read_at(char* buffer, std::size_t capacity, std::uint64_t offset)
{
    if (capacity == 0 || offset > size_)
        return 0;
    const std::uint64_t left = size_ - offset;
    const long count = read_some_at(fd_, buffer, left == 0 ? 1 : std::min<std::uint64_t>(capacity, left), offset);
    if (count < 0)
        return count;
    if ((count == 0) != (left == 0)) {
        changed_.store(true, std::memory_order_relaxed);
        return -1;
    }
    return count;
}

}  // namespace aclstrip
