// SPDX-License-Identifier: ISC
// A byte source that makes another's reads on a thread of its own, so that
// the next block arrives while the reader works on the one before.
#pragma once

#include "io/byte_source.h"

#include <atomic>
#include <memory>
#include <pthread.h>

namespace aclstrip {

// Only the reads move to the thread: the bytes land where the caller asked,
// one read at a time, and a read's result (a count, 0 at the end, -1 on
// failure) is handed back as the other source gave it. Where no thread can
// be started, the reads are made in finish_read, as by any source.
class read_ahead_source final : public byte_source {
public:
    explicit read_ahead_source(std::unique_ptr<byte_source> inner);
    ~read_ahead_source() override;
    read_ahead_source(const read_ahead_source&) = delete;
    read_ahead_source& operator=(const read_ahead_source&) = delete;

    // Reads on the calling thread: for a read whose bytes are needed at once.
    long read(char* buffer, std::size_t capacity) override;
    void start_read(char* buffer, std::size_t capacity) override;
    long finish_read() override;

    // Whether the reads are made on a thread of their own.
    bool threaded() const { return threaded_; }

private:
    enum state : int { idle, requested, done, stopping };

    static void* serve(void* self);
    void serve_reads();

    std::unique_ptr<byte_source> inner_;
    pthread_t thread_{};
    bool threaded_ = false;
    // The thread reads a request only after it sees `requested`, and the
    // caller reads the result only after it sees `done`.
    std::atomic<int> state_{idle};
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    long result_ = 0;
};

}  // namespace aclstrip
