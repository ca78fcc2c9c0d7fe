// SPDX-License-Identifier: ISC
// Hands the filter's output to standard output in large writes, without
// copying the lines it keeps, and remembers a failed write.
#include "filter/output_writer.h"

#include <utility>

namespace aclstrip {

bool output_writer::flush()
{
    // Let go of before they are written: a sink that copies them may run
    // out of memory part-way and throw, having taken some, and a flush
    // after that must not write those again.
    const std::size_t count = std::exchange(count_, 0);
    if (count > 0 && !failed_)
        failed_ = !sink_.write_spans(spans_.get(), count);
    return !failed_;
}

}  // namespace aclstrip
