// SPDX-License-Identifier: ISC
// Living with signals: threads that take none.
#pragma once

#include <cstddef>
#include <pthread.h>

namespace aclstrip {

// Starts `run(argument)` on a new thread that blocks every signal, so that
// signals reach the thread that started it, and that has a stack of
// `stack_size` bytes, or the system's least where that is more. A detached
// thread is never joined. False when none started; `thread` then holds
// nothing.
bool start_thread_without_signals(pthread_t& thread, void* (*run)(void*), void* argument, std::size_t stack_size,
                                  bool detached);

}  // namespace aclstrip
