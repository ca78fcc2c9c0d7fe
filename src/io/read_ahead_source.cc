// SPDX-License-Identifier: ISC
// A byte source that makes another's reads on a thread of its own, so that
// the next block arrives while the reader works on the one before.
#include "io/read_ahead_source.h"

#include <algorithm>
#include <climits>
#include <csignal>

namespace aclstrip {
namespace {

// The thread only waits and reads: a small stack is plenty, and the address
// space it reserves stays small too.
constexpr std::size_t stack_size = 256 * 1024;

// A read that is nearly done is waited for by spinning, a few microseconds
// at most: where the reading thread shares a processor with the waiting one
// (a single CPU, a busy machine), longer spinning only holds the read up.
// Spinning for a whole read took twice the time on one CPU, and no longer
// spinning was faster on eight.
constexpr int spins_before_sleeping = 256;

inline void pause_while_spinning()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

read_ahead_source::read_ahead_source(std::unique_ptr<byte_source> inner) : inner_(std::move(inner))
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
    // Signals are for the main thread: the reader thread blocks them all.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    threaded_ = pthread_create(&thread_, &attributes, serve, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
}

read_ahead_source::~read_ahead_source()
{
    if (!threaded_)
        return;
    if (state_.load(std::memory_order_acquire) == requested)
        finish_read();
    state_.store(stopping, std::memory_order_release);
    state_.notify_one();
    pthread_join(thread_, nullptr);
}

void* read_ahead_source::serve(void* self)
{
    static_cast<read_ahead_source*>(self)->serve_reads();
    return nullptr;
}

void read_ahead_source::serve_reads()
{
    for (;;) {
        int seen = state_.load(std::memory_order_acquire);
        while (seen != requested && seen != stopping) {
            state_.wait(seen, std::memory_order_acquire);
            seen = state_.load(std::memory_order_acquire);
        }
        if (seen == stopping)
            return;
        result_ = inner_->read(buffer_, capacity_);
        state_.store(done, std::memory_order_release);
        state_.notify_one();
    }
}

long read_ahead_source::read(char* buffer, std::size_t capacity) { return inner_->read(buffer, capacity); }

void read_ahead_source::start_read(char* buffer, std::size_t capacity)
{
    buffer_ = buffer;
    capacity_ = capacity;
    if (!threaded_)
        return;
    state_.store(requested, std::memory_order_release);
    state_.notify_one();
}

long read_ahead_source::finish_read()
{
    if (!threaded_)
        return inner_->read(buffer_, capacity_);
    for (int spin = 0; spin < spins_before_sleeping && state_.load(std::memory_order_acquire) == requested; ++spin)
        pause_while_spinning();
    while (state_.load(std::memory_order_acquire) == requested)
        state_.wait(requested, std::memory_order_acquire);
    state_.store(idle, std::memory_order_relaxed);
    return result_;
}

}  // namespace aclstrip
