// SPDX-License-Identifier: ISC
// A byte source that makes another's reads on a thread of its own, so that
// the next block arrives while the reader works on the one before.
//
// Why no wake-up is lost: the state changes only with the mutex held, and
// each thread waits only through changed_.wait(lock, condition), which tests
// the condition with the mutex held and, when it is false, releases the
// mutex and sleeps in one step. A change made before the waiter took the
// mutex is seen by that test; a change made after needs the mutex, so it
// comes once the waiter sleeps, and the notify that follows it finds the
// waiter asleep on the condition variable. Each notify has one possible
// waiter: the caller sleeps only for `done`, which only the thread sets, and
// the thread only for `requested` or `stopping`, which only the caller sets.
#include "io/read_ahead_source.h"

#include "io/signals.h"

namespace aclstrip {
namespace {

// The thread only waits and reads: a small stack is plenty, and the address
// space it reserves stays small too.
constexpr std::size_t stack_size = 256 * 1024;

}  // namespace

read_ahead_source::read_ahead_source(byte_source& inner, bool use_thread) : inner_(inner)
{
    // Signals are for the main thread: the reader thread blocks them all.
    threaded_ = use_thread && start_thread_without_signals(thread_, serve, this, stack_size, false);
}

read_ahead_source::~read_ahead_source()
{
    if (!threaded_)
        return;
    cancel_read();
    {
        const std::lock_guard lock(mutex_);
        state_ = state::stopping;
    }
    changed_.notify_one();
    pthread_join(thread_, nullptr);
}

void* read_ahead_source::serve(void* self)
{
    static_cast<read_ahead_source*>(self)->serve_reads();
    return nullptr;
}

void read_ahead_source::serve_reads()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return state_ == state::requested || state_ == state::stopping; });
        if (state_ == state::stopping)
            return;
        // The caller leaves the request alone until the read is done.
        char* const buffer = buffer_;
        const std::size_t capacity = capacity_;
        lock.unlock();
        const long result = inner_.read(buffer, capacity);
        lock.lock();
        result_ = result;
        state_ = state::done;
        changed_.notify_one();
    }
}

long read_ahead_source::read(char* buffer, std::size_t capacity) { return inner_.read(buffer, capacity); }

void read_ahead_source::start_read(char* buffer, std::size_t capacity)
{
    if (!threaded_) {
        buffer_ = buffer;
        capacity_ = capacity;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        buffer_ = buffer;
        capacity_ = capacity;
        state_ = state::requested;
    }
    changed_.notify_one();
}

long read_ahead_source::finish_read()
{
    if (!threaded_)
        return inner_.read(buffer_, capacity_);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ == state::done; });
    state_ = state::idle;
    return result_;
}

// The thread's read goes on into the caller's buffer, so it is waited for;
// its bytes are dropped.
void read_ahead_source::cancel_read()
{
    if (!threaded_)
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != state::requested; });
    state_ = state::idle;
}

}  // namespace aclstrip
