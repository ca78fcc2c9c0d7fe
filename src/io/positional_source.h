// SPDX-License-Identifier: ISC
// An input read at any offset, by several threads at once: a regular file
// in the command, memory in tests.
#pragma once

#include "io/input_file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace aclstrip {

class positional_source {
public:
    virtual ~positional_source() = default;
    // Fills up to `capacity` bytes from `offset`. Returns the count, 0 at the
    // end of the input, or -1 when the read failed. Safe to call from
    // several threads at once.
    virtual long read_at(char* buffer, std::size_t capacity, std::uint64_t offset) = 0;
};

// pread(2) on the input file, only up to the size it had when it was opened,
// as fd_source reads it: a file found to end before that size, or to go on
// after it (a read at the size asks for one byte), is one that changed, and
// fails the read.
class fd_positional_source final : public positional_source {
public:
    explicit fd_positional_source(const input_file& file) : fd_(file.fd), size_(file.size) {}
    long read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override;

    // Whether a read failed because the file's size is no longer the one it
    // had when opened.
    bool changed() const { return changed_.load(std::memory_order_relaxed); }

private:
    int fd_;
    std::uint64_t size_;
    std::atomic<bool> changed_{false};
};

// Whether `file` answers a read at an offset, as the ranged filter reads
// it: a file of some FUSE and network file systems can be read only in
// order (pread fails with ESPIPE). Tried with one byte at the start.
bool reads_at_offsets(const input_file& file);

}  // namespace aclstrip
