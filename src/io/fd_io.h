// SPDX-License-Identifier: ISC
// The command's input file and standard output as byte source and sink.
#pragma once

#include "io/byte_sink.h"
#include "io/byte_source.h"

#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>

namespace aclstrip {

class fd_source final : public byte_source {
public:
    explicit fd_source(int fd) : fd_(fd) {}
    long read(char* buffer, std::size_t capacity) override;

private:
    int fd_;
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
