// SPDX-License-Identifier: ISC
#include "io/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace aclstrip {
namespace {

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
