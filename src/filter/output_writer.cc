// SPDX-License-Identifier: ISC
// Hands the filter's output to standard output in large writes, without
// copying the lines it keeps, and remembers a failed write.
#include "filter/output_writer.h"

namespace aclstrip {

bool byte_sink::write_spans(const std::string_view* spans, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!write_all(spans[i]))
            return false;
    return true;
}

bool output_writer::flush()
{
    if (count_ > 0 && !failed_)
        failed_ = !sink_.write_spans(spans_.get(), count_);
    count_ = 0;
    return !failed_;
}

}  // namespace aclstrip
