// SPDX-License-Identifier: ISC
// An input read at any offset, by several threads at once: a regular file
// in the command, memory in tests.
#pragma once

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

// pread(2) on a descriptor, tried again after a signal.
class fd_positional_source final : public positional_source {
public:
    explicit fd_positional_source(int fd) : fd_(fd) {}
    long read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override;

private:
    int fd_;
};

}  // namespace aclstrip
