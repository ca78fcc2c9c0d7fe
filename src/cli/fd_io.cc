// SPDX-License-Identifier: ISC
// The command's input file and standard output as byte source and sink.
#include "cli/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>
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

bool fd_sink::write_spans(const std::string_view* spans, std::size_t count)
{
    static iovec vectors[output_writer::max_spans];  // off the stack, which may be small
    std::size_t done = 0;
    while (done < count) {
        const std::size_t batch = std::min<std::size_t>(count - done, output_writer::max_spans);
        std::size_t left = 0;
        for (std::size_t i = 0; i < batch; ++i)
            if (!spans[done + i].empty())
                vectors[left++] = {const_cast<char*>(spans[done + i].data()), spans[done + i].size()};
        iovec* next = vectors;
        while (left > 0) {
            ssize_t written = writev(fd_, next, static_cast<int>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            // A short write stops anywhere, even inside a span.
            while (left > 0 && static_cast<std::size_t>(written) >= next->iov_len) {
                written -= static_cast<ssize_t>(next->iov_len);
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + written;
                next->iov_len -= static_cast<std::size_t>(written);
            }
        }
        done += batch;
    }
    return true;
}

}  // namespace aclstrip
