// SPDX-License-Identifier: ISC
// The command's input file and standard output as byte source and sink.
#pragma once

#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "io/input_file.h"

#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>

namespace aclstrip {

// Reads a file only up to the size it had when it was opened, so that output
// reaching the input by a way no check of names can see (an overlay's upper
// layer, a network file system) cannot feed the run without end. A file found
// shorter or longer than that fails the read, and changed() then says so.
// A file opened with no size is read to its end.
class fd_source final : public byte_source {
public:
    explicit fd_source(const input_file& file) : fd_(file.fd), size_(file.size) {}
    long read(char* buffer, std::size_t capacity) override;

    // Whether a read failed because the file's size is no longer the one it
    // had when opened.
    bool changed() const { return changed_; }

private:
    long read_bounded(char* buffer, std::size_t capacity);

    int fd_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
    bool changed_ = false;
};

// Standard output as it was when the run started, before any file was
// opened: a descriptor 1 closed then is taken by the first file opened, and
// that file is not standard output.
struct standard_output {
    bool open = false;
    struct stat status {};
    // A pipe, socket or terminal: a write refused with EAGAIN can be waited
    // on, as a reader at the other end makes room.
    bool waits_when_full = false;
};

standard_output find_standard_output();

class fd_sink final : public byte_sink {
public:
    // A write refused with EAGAIN is tried again once poll says the
    // descriptor takes more where `waits_when_full`; anywhere else it is a
    // failed write, as poll may call a file ready that refuses every write.
    fd_sink(int fd, bool waits_when_full) : fd_(fd), waits_when_full_(waits_when_full) {}
    bool write_all(std::string_view bytes) override;
    bool write_spans(const std::string_view* spans, std::size_t count) override;

    // Closes the descriptor after the last write; false when that failed.
    // NFS and FUSE can report a failed write only here, so a failed close is
    // a failed write, except EBADF when nothing was written: the descriptor
    // was closed before the run, and nothing was lost.
    bool close();

private:
    bool may_write_again() const;

    int fd_;
    bool waits_when_full_;
    bool wrote_ = false;
    // On the heap, like every large buffer, so that a small stack is enough.
    std::unique_ptr<iovec[]> vectors_{new iovec[max_write_spans]};
};

}  // namespace aclstrip
