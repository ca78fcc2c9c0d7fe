// SPDX-License-Identifier: ISC
#include "io/fd_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace aclstrip {
namespace {

using namespace std::string_view_literals;

// A descriptor number that is not open.
int closed_descriptor()
{
    // The number stays unopened only until something else opens a file, since the kernel hands out
    // the lowest free descriptor.
    const int fd = open("/dev/null", O_WRONLY);
    close(fd);
    return fd;
}

TEST(fd_sink_close, closes_after_the_last_write)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fd_sink sink(ends[1], true);
    ASSERT_TRUE(sink.write_all("dn: cn=a\n"));
    EXPECT_TRUE(sink.close());
    // F_GETFD failing shows that close really gave the descriptor back.
    EXPECT_EQ(fcntl(ends[1], F_GETFD), -1);
    char bytes[16];
    // All 9 bytes arrive, then 0 for end of file, because no write end remains open.
    EXPECT_EQ(read(ends[0], bytes, sizeof bytes), 9);
    EXPECT_EQ(read(ends[0], bytes, sizeof bytes), 0);
    close(ends[0]);
}

TEST(fd_sink_close, closed_before_the_run_fails_only_when_there_was_something_to_write)
{
    const std::string_view empty_spans[] = {""sv, ""sv};
    fd_sink nothing(closed_descriptor(), false);
    // Empty writes and empty spans never reach the descriptor, so close's EBADF counts as success.
    EXPECT_TRUE(nothing.write_all(""));
    EXPECT_TRUE(nothing.write_spans(empty_spans, 2));
    EXPECT_TRUE(nothing.close());

    fd_sink something(closed_descriptor(), false);
    // A non-empty write fails with EBADF, which is not waited on, and marks the sink as having
    // written, so close fails too.
    EXPECT_FALSE(something.write_all("dn: cn=a\n"));
    EXPECT_FALSE(something.close());

    const std::string_view spans[] = {""sv, "dn: cn=a\n"sv};
    fd_sink spanned(closed_descriptor(), false);
    EXPECT_FALSE(spanned.write_spans(spans, 2));
    EXPECT_FALSE(spanned.close());
}

TEST(fd_sink_close, descriptor_gone_after_a_write_is_a_failure)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fd_sink sink(ends[1], true);
    ASSERT_TRUE(sink.write_all("dn: cn=a\n"));
    // Closed behind the sink's back after a write: close now meets EBADF with wrote_ set.
    close(ends[1]);
    EXPECT_FALSE(sink.close());
    close(ends[0]);
}

// A file of `text` in a directory of its own, removed with it.
class scratch_file {
public:
    explicit scratch_file(std::string_view text)
    {
        // mkdtemp fills in the XXXXXX in place; a directory of its own lets the destructor remove
        // the file and then the directory.
        char pattern[] = "/tmp/aclstrip-fd-io-XXXXXX";
        directory_ = mkdtemp(pattern);
        path_ = directory_ + "/input.ldif";
        append(text);
    }
    ~scratch_file()
    {
        std::remove(path_.c_str());
        rmdir(directory_.c_str());
    }
    const char* path() const { return path_.c_str(); }
    void append(std::string_view text) const
    {
        // O_APPEND lets the grown case add bytes after the input was opened.
        const int fd = open(path(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    void truncate_to(off_t size) const { EXPECT_EQ(::truncate(path(), size), 0); }

private:
    std::string directory_;
    std::string path_;
};

// Reads the source to its end or failure, 4 bytes at a time.
std::string read_all(fd_source& source, long& last)
{
    std::string bytes;
    char block[4];
    // Blocks of 4 make the 15 bytes arrive as 4, 4, 4 and 3, followed by the one-byte probe at the
    // recorded size.
    while ((last = source.read(block, sizeof block)) > 0)
        bytes.append(block, static_cast<std::size_t>(last));
    return bytes;
}

struct change_case {
    const char* name;
    std::function<void(const scratch_file&)> after_open;
    std::string_view read;
    bool changed;
};

// Cut short to 10: the third read gets 2 bytes where 4 were asked, then 0 where 5 are left, which
// is -1.
const change_case change_cases[] = {
    {"unchanged", [](const scratch_file&) {}, "dn: cn=a\ncn: a\n", false},
    {"grown", [](const scratch_file& file) { file.append("cn: b\n"); }, "dn: cn=a\ncn: a\n", true},
    {"cut short", [](const scratch_file& file) { file.truncate_to(10); }, "dn: cn=a\nc", true},
    {"emptied", [](const scratch_file& file) { file.truncate_to(0); }, "", true},
};

TEST(fd_source, reads_up_to_the_size_at_open_and_tells_a_change)
{
    for (const change_case& c : change_cases) {
        SCOPED_TRACE(c.name);
        const scratch_file file("dn: cn=a\ncn: a\n");
        const std::optional<input_file> input = open_input_file(file.path());
        ASSERT_TRUE(input);
        // The size is taken at open, before after_open changes the file.
        EXPECT_EQ(input->size, 15U);
        c.after_open(file);
        // The source is built after the change, yet it is still bounded by the size recorded at
        // open.
        fd_source source(*input);
        long last = 0;
        EXPECT_EQ(read_all(source, last), c.read);
        EXPECT_EQ(last, c.changed ? -1 : 0);
        EXPECT_EQ(source.changed(), c.changed);
        close(input->fd);
    }
}

TEST(fd_source, a_file_with_no_size_is_read_to_its_end)
{
    // Files under /proc report a size of 0, so the read is not bounded.
    const std::optional<input_file> input = open_input_file("/proc/self/status");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->size, 0U);
    fd_source source(*input);
    long last = 0;
    EXPECT_NE(read_all(source, last).find("Name:"), std::string::npos);
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(source.changed());
    close(input->fd);
}

TEST(open_input_file, opens_only_a_regular_file)
{
    const scratch_file file("dn: cn=a\n");
    const std::optional<input_file> input = open_input_file(file.path());
    ASSERT_TRUE(input);
    EXPECT_TRUE(S_ISREG(input->status.st_mode));
    close(input->fd);
    // A directory, a character device and a missing path are all refused.
    for (const char* other : {"/", "/dev/null", "/nonexistent/file"})
        EXPECT_FALSE(open_input_file(other)) << other;
}

// What find_standard_output says with standard output replaced by `fd`
// (closed for -1).
standard_output with_standard_output(int fd)
{
    // Flushing first keeps buffered test output from going to the swapped-in descriptor.
    std::fflush(stdout);
    // The saved copy puts the real standard output back afterwards.
    const int saved = dup(STDOUT_FILENO);
    if (fd < 0)
        close(STDOUT_FILENO);
    else
        dup2(fd, STDOUT_FILENO);
    const standard_output output = find_standard_output();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return output;
}

TEST(find_standard_output, waits_only_where_a_reader_makes_room)
{
    int pipe_ends[2];
    int sockets[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // The opened name is the terminal's other end, the one isatty recognises as a terminal.
    const int terminal_end = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    const scratch_file file("");
    const int regular = open(file.path(), O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    // An eventfd is none of pipe, socket or terminal, though poll can still call it writable.
    const int counter = eventfd(0, EFD_NONBLOCK);
    EXPECT_TRUE(with_standard_output(pipe_ends[1]).waits_when_full);
    EXPECT_TRUE(with_standard_output(sockets[0]).waits_when_full);
    EXPECT_TRUE(with_standard_output(terminal_end).waits_when_full);
    EXPECT_FALSE(with_standard_output(regular).waits_when_full);
    EXPECT_FALSE(with_standard_output(null).waits_when_full);
    EXPECT_FALSE(with_standard_output(counter).waits_when_full);
    EXPECT_TRUE(with_standard_output(regular).open);
    // With descriptor 1 closed, fstat fails, so the output counts as not open.
    EXPECT_FALSE(with_standard_output(-1).open);
    for (const int fd : {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], terminal, terminal_end, regular, null,
                         counter})
        close(fd);
}

TEST(fd_sink, eagain_where_no_reader_makes_room_is_a_failure)
{
    // An eventfd adds each eight bytes written to its count as a number, and
    // refuses with EAGAIN one that would take the count past its top, while
    // poll still calls it writable: waiting would never end.
    const int counter = eventfd(0, EFD_NONBLOCK);
    const std::string_view half_full = "\xff\xff\xff\xff\xff\xff\xff\x7f"sv;
    ASSERT_EQ(write(counter, half_full.data(), half_full.size()), 8);
    // false, as find_standard_output gives for an eventfd, so the EAGAIN fails the write at once
    // instead of being waited on.
    fd_sink sink(counter, false);
    EXPECT_FALSE(sink.write_all("\0\0\0\0\0\0\0\x90"sv));
    // errno still holds the write's EAGAIN, showing the failure was the refusal itself.
    EXPECT_EQ(errno, EAGAIN);
    close(counter);
}

}  // namespace
}  // namespace aclstrip
