// SPDX-License-Identifier: ISC
// Threads that take no signals.
#include "io/signals.h"

#include <algorithm>
#include <climits>
#include <csignal>

namespace aclstrip {

// The new thread inherits the signal mask of the one that creates it, so the
// mask is all signals for the moment of pthread_create and the creator's own
// again at once after.
bool start_thread_without_signals(pthread_t& thread, void* (*run)(void*), void* argument, std::size_t stack_size,
                                  bool detached)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
    if (detached)
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = pthread_create(&thread, &attributes, run, argument) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace aclstrip
