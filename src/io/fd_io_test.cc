// SPDX-License-Identifier: ISC
#include "io/fd_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace aclstrip {
namespace {

using namespace std::string_view_literals;

// A descriptor number that is not open.
int closed_descriptor()
{
    const int fd = open("/dev/null", O_WRONLY);
    close(fd);
    return fd;
}

TEST(fd_sink_close, closes_after_the_last_write)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fd_sink sink(ends[1]);
    ASSERT_TRUE(sink.write_all("dn: cn=a\n"));
    EXPECT_TRUE(sink.close());
    EXPECT_EQ(fcntl(ends[1], F_GETFD), -1);
    char bytes[16];
    EXPECT_EQ(read(ends[0], bytes, sizeof bytes), 9);
    EXPECT_EQ(read(ends[0], bytes, sizeof bytes), 0);
    close(ends[0]);
}

TEST(fd_sink_close, closed_before_the_run_fails_only_when_there_was_something_to_write)
{
    const std::string_view empty_spans[] = {""sv, ""sv};
    fd_sink nothing(closed_descriptor());
    EXPECT_TRUE(nothing.write_all(""));
    EXPECT_TRUE(nothing.write_spans(empty_spans, 2));
    EXPECT_TRUE(nothing.close());

    fd_sink something(closed_descriptor());
    EXPECT_FALSE(something.write_all("dn: cn=a\n"));
    EXPECT_FALSE(something.close());

    const std::string_view spans[] = {""sv, "dn: cn=a\n"sv};
    fd_sink spanned(closed_descriptor());
    EXPECT_FALSE(spanned.write_spans(spans, 2));
    EXPECT_FALSE(spanned.close());
}

TEST(fd_sink_close, descriptor_gone_after_a_write_is_a_failure)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fd_sink sink(ends[1]);
    ASSERT_TRUE(sink.write_all("dn: cn=a\n"));
    close(ends[1]);
    EXPECT_FALSE(sink.close());
    close(ends[0]);
}

}  // namespace
}  // namespace aclstrip
