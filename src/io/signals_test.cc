// SPDX-License-Identifier: ISC
#include "io/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace aclstrip {
namespace {

TEST(retry_interrupted, makes_an_interrupted_call_again_and_no_other)
{
    int calls = 0;
    const auto interrupted_twice = [&] {
        errno = EINTR;
        return ++calls < 3 ? -1 : 5;
    };
    EXPECT_EQ(retry_interrupted(interrupted_twice), 5);
    EXPECT_EQ(calls, 3);

    calls = 0;
    const auto failing = [&] {
        ++calls;
        errno = EIO;
        return -1L;
    };
    EXPECT_EQ(retry_interrupted(failing), -1L);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(calls, 1);
}

struct seen_mask {
    sigset_t mask;
};

void* record_mask(void* seen)
{
    pthread_sigmask(SIG_SETMASK, nullptr, &static_cast<seen_mask*>(seen)->mask);
    return nullptr;
}

TEST(start_thread_without_signals, blocks_every_signal_in_the_thread_only)
{
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    seen_mask seen{};
    pthread_t thread;
    ASSERT_TRUE(start_thread_without_signals(thread, record_mask, &seen, 64 * 1024, false));
    pthread_join(thread, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGCHLD}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(sigismember(&seen.mask, signal), 1);
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int signal = 1; signal < 32; ++signal)
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

}  // namespace
}  // namespace aclstrip
