// SPDX-License-Identifier: ISC
// Hands the filter's output to standard output in large writes, without
// copying the lines it keeps, and remembers a failed write.
#include "filter/output_writer.h"

namespace aclstrip {

bool output_writer::flush()
{
    if (count_ > 0 && !failed_)
        failed_ = !sink_.write_spans(spans_.get(), count_);
    count_ = 0;
    return !failed_;
}

}  // namespace aclstrip
