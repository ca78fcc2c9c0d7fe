// SPDX-License-Identifier: ISC
// An input read at any offset, by several threads at once.
#include "io/positional_source.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace aclstrip {

long fd_positional_source::read_at(char* buffer, std::size_t capacity, std::uint64_t offset)
{
    for (;;) {
        const ssize_t count =
            ::pread(fd_, buffer, std::min<std::size_t>(capacity, SSIZE_MAX), static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

}  // namespace aclstrip
