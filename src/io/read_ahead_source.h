// SPDX-License-Identifier: ISC
// A byte source that makes another's reads on a thread of its own, so that
// the next block arrives while the reader works on the one before.
#pragma once

#include "io/byte_source.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace aclstrip {

// Only the reads move to the thread: the bytes land where the caller asked,
// one read at a time, and a read's result (a count, 0 at the end, -1 on
// failure) is handed back as the other source gave it. Without a thread
// (none asked for, or none could be started) the reads are made in
// finish_read, as by any source.
class read_ahead_source final : public byte_source {
public:
    read_ahead_source(byte_source& inner, bool use_thread);
    ~read_ahead_source() override;
    read_ahead_source(const read_ahead_source&) = delete;
    read_ahead_source& operator=(const read_ahead_source&) = delete;

    // Reads on the calling thread: for a read whose bytes are needed at once.
    long read(char* buffer, std::size_t capacity) override;
    void start_read(char* buffer, std::size_t capacity) override;
    long finish_read() override;
    void cancel_read() override;

    // Whether the reads are made on a thread of their own.
    bool threaded() const { return threaded_; }

private:
    enum class state { idle, requested, done, stopping };

    static void* serve(void* self);
    void serve_reads();

    byte_source& inner_;
    pthread_t thread_{};
    bool threaded_ = false;
    // The two threads meet here, and only with the mutex held.
    std::mutex mutex_;
    std::condition_variable changed_;
    state state_ = state::idle;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    long result_ = 0;
};

}  // namespace aclstrip
