// SPDX-License-Identifier: ISC
// The command's input file and standard output as byte source and sink.
#include "io/fd_io.h"

#include "io/signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace aclstrip {

namespace {

// Wraps one read of the descriptor in retry_interrupted, with the count capped at SSIZE_MAX so
// that the result always fits the signed return type.
long read_some(int fd, char* buffer, std::size_t capacity)
{
    return retry_interrupted([&] { return ::read(fd, buffer, std::min<std::size_t>(capacity, SSIZE_MAX)); });
}

}  // namespace

long fd_source::read(char* buffer, std::size_t capacity)
{
    // A size of 0 marks a file that reported no size when opened, so it is read to its end; any
    // other size sends the read through read_within_size.
    return size_ == 0 ? read_some(fd_, buffer, capacity) : read_bounded(buffer, capacity);
}

long fd_source::read_bounded(char* buffer, std::size_t capacity)
{
    const auto read_next = [this](char* into, std::size_t count) { return read_some(fd_, into, count); };
    // Example: size_ 15, offset_ 12 and capacity 4 ask for 3 bytes; at offset_ 15 one byte is
    // asked for, and only 0 back counts as the file's end.
    const long count = read_within_size(size_, offset_, buffer, capacity, read_next, changed_);
    // Only bytes actually read move the offset: a failure or the end leaves it where it was.
    if (count > 0)
        offset_ += static_cast<std::uint64_t>(count);
    return count;
}

standard_output find_standard_output()
{
    standard_output output;
    // Checked on descriptor 1 itself, before any file is opened, as the header requires.
    output.open = fstat(STDOUT_FILENO, &output.status) == 0;
    // Regular files, devices and anything else that is not a pipe, socket or terminal are never
    // waited on.
    output.waits_when_full = output.open && (S_ISFIFO(output.status.st_mode) || S_ISSOCK(output.status.st_mode) ||
                                             isatty(STDOUT_FILENO) == 1);
    return output;
}

// A write that failed with EAGAIN met a full non-blocking pipe, socket or
// terminal, inherited that way: it is tried again once the descriptor can
// take more. Any other failure is a write failure.
bool fd_sink::may_write_again() const
{
    // Called only straight after a failed write or writev, so errno still holds that call's error.
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waits_when_full_)
        return false;
    pollfd writable{fd_, POLLOUT, 0};
    // A timeout of -1 waits as long as it takes; a failed poll makes the caller's write fail.
    return retry_interrupted([&] { return poll(&writable, 1, -1); }) >= 0;
}

bool fd_sink::write_all(std::string_view bytes)
{
    // Any non-empty request sets wrote_, even one that then fails, so that close reports an EBADF
    // as lost output.
    wrote_ = wrote_ || !bytes.empty();
    while (!bytes.empty()) {
        const ssize_t count = retry_interrupted(
            [&] { return ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX)); });
        if (count < 0 && may_write_again())
            continue;
        // A count of 0 is also a failure, so the loop cannot spin without progress.
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool fd_sink::write_spans(const std::string_view* spans, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // Batches of at most max_write_spans keep each writev within IOV_MAX and within vectors_.
        const std::size_t batch = std::min<std::size_t>(count - done, max_write_spans);
        std::size_t left = 0;
        // Empty spans are skipped, so a batch of only empty spans makes no writev call and leaves
        // wrote_ unchanged.
        for (std::size_t i = 0; i < batch; ++i)
            if (!spans[done + i].empty())
                vectors_[left++] = {const_cast<char*>(spans[done + i].data()), spans[done + i].size()};
        wrote_ = wrote_ || left > 0;
        iovec* next = vectors_.get();
        while (left > 0) {
            ssize_t written = retry_interrupted([&] { return writev(fd_, next, static_cast<int>(left)); });
            if (written < 0 && may_write_again())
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

bool fd_sink::close()
{
    if (::close(fd_) == 0)
        return true;
    // An EBADF is forgiven only when no byte was ever asked to be written.
    return errno == EBADF && !wrote_;
}

}  // namespace aclstrip
