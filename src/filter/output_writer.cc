// Batches the filter's output into large writes and remembers a failed one.
#include "filter/output_writer.h"

#include <cstring>

namespace aclstrip {

output_writer::output_writer(byte_sink& sink, std::size_t buffer_size)
    : sink_(sink), buffer_(new char[buffer_size]), capacity_(buffer_size)
{
}

void output_writer::append(std::string_view bytes)
{
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void output_writer::put_large(std::string_view bytes)
{
    if (!flush())
        return;
    // A line longer than the buffer goes out directly rather than in pieces.
    if (bytes.size() > capacity_) {
        failed_ = !sink_.write_all(bytes);
        return;
    }
    append(bytes);
}

bool output_writer::flush()
{
    if (failed_) {
        used_ = 0;
        return false;
    }
    if (used_ > 0) {
        failed_ = !sink_.write_all(std::string_view(buffer_.get(), used_));
        used_ = 0;
    }
    return !failed_;
}

}  // namespace aclstrip
