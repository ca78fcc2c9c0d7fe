// The command's input file and standard output as byte source and sink.
#include "cli/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace aclstrip {

long fd_source::read(char* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, std::min<std::size_t>(capacity, SSIZE_MAX));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool fd_sink::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace aclstrip
