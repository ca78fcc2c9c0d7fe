// SPDX-License-Identifier: ISC
// Hands the filter's output to standard output in large writes, without
// copying the lines it keeps, and remembers a failed write.
#pragma once

#include "io/byte_sink.h"
#include "io/byte_source.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace aclstrip {

// Kept lines stay where the reader put them: the writer notes spans of the
// read buffer, joining a line to the span before it when they are adjacent,
// and writes the spans out when it has many, when the reader is about to
// reuse its buffer, and at the end.
class output_writer final : public buffer_user {
public:
    static constexpr std::size_t max_spans = max_write_spans;

    explicit output_writer(byte_sink& sink) : sink_(sink) {}

    // `bytes` must stay valid until the next flush: a view into the reader's
    // buffer, which tells the writer before it moves, or static text. After a
    // failed write everything later is discarded, and failed() tells.
    void put(std::string_view bytes)
    {
        if (count_ > 0) {
            std::string_view& last = spans_[count_ - 1];
            if (last.data() + last.size() == bytes.data()) {
                last = std::string_view(last.data(), last.size() + bytes.size());
                return;
            }
        }
        if (count_ == max_spans)
            flush();
        spans_[count_++] = bytes;
    }

    // Writes what is held. Nothing held means no write, so a run with
    // nothing to say never fails here. False once any write has failed.
    bool flush();

    bool failed() const { return failed_; }

    void release_lines() override { flush(); }

private:
    byte_sink& sink_;
    // On the heap, like the reader's buffer, so that a small stack is enough.
    std::unique_ptr<std::string_view[]> spans_{new std::string_view[max_spans]};
    std::size_t count_ = 0;
    bool failed_ = false;
};

}  // namespace aclstrip
