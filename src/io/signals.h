// SPDX-License-Identifier: ISC
// Living with signals: threads that take none, and calls made again when a
// signal interrupts them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <pthread.h>

namespace aclstrip {

// The result of `call`, made again for as long as it fails with EINTR: a
// signal that arrived before the call did anything (a stop and a continue,
// a handler) is no failure of the call. `call` returns a negative number
// for a failure and sets errno, as the system's calls do.
template <class system_call>
auto retry_interrupted(system_call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Starts `run(argument)` on a new thread that blocks every signal, so that
// signals reach the thread that started it, and that has a stack of
// `stack_size` bytes, or the system's least where that is more. A detached
// thread is never joined. False when none started; `thread` then holds
// nothing.
bool start_thread_without_signals(pthread_t& thread, void* (*run)(void*), void* argument, std::size_t stack_size,
                                  bool detached);

}  // namespace aclstrip
