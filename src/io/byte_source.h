// SPDX-License-Identifier: ISC
// Where the input's bytes come from, and who must be told before the bytes
// already handed out are overwritten.
#pragma once

#include <cstddef>

namespace aclstrip {

// A file descriptor in the command, memory in tests and fuzzing.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Fills up to `capacity` bytes. Returns the count, 0 at the end of the
    // input, or -1 when the read failed. Not while a read is started.
    virtual long read(char* buffer, std::size_t capacity) = 0;

    // A read in two steps, so that a source may fill the buffer while its
    // caller works on other bytes: the caller leaves `buffer` alone from
    // start_read until finish_read has returned the read's result. At most
    // one read is started at a time. By default the read is made in
    // finish_read.
    virtual void start_read(char* buffer, std::size_t capacity)
    {
        started_buffer_ = buffer;
        started_capacity_ = capacity;
    }
    virtual long finish_read() { return read(started_buffer_, started_capacity_); }
    // Drops the started read, if any, so that its buffer may be freed: a
    // read not yet made is not made, and one under way elsewhere is waited
    // for and its bytes dropped.
    virtual void cancel_read() {}

private:
    char* started_buffer_ = nullptr;
    std::size_t started_capacity_ = 0;
};

// Told before a reader moves or overwrites the bytes of lines it has handed
// out, so that views of them can be used up first.
class buffer_user {
public:
    virtual ~buffer_user() = default;
    virtual void release_lines() = 0;
};

}  // namespace aclstrip
