// Reads an input in large blocks and hands it out one physical line at a time.
#include "ldif/line_reader.h"

#include <cstring>

namespace aclstrip {

line_reader::line_reader(byte_source& source, std::size_t block_size)
    : source_(source), buffer_(new char[block_size]), capacity_(block_size)
{
}

// The buffer holds no whole line: read until it does or the input ends.
read_status line_reader::next_after_refill(std::string_view& line)
{
    // Bytes from begin_ to scanned are known to hold no newline, so a long
    // line that needs many reads is still scanned only once.
    std::size_t scanned = end_;
    for (;;) {
        const void* newline = std::memchr(buffer_.get() + scanned, '\n', end_ - scanned);
        if (newline != nullptr) {
            const std::size_t stop = static_cast<const char*>(newline) - buffer_.get() + 1;
            line = std::string_view(buffer_.get() + begin_, stop - begin_);
            begin_ = stop;
            return read_status::line;
        }
        if (failed_)
            return read_status::read_failure;
        if (at_end_) {
            if (begin_ == end_)
                return read_status::end_of_input;
            line = std::string_view(buffer_.get() + begin_, end_ - begin_);
            begin_ = end_;
            return read_status::line;
        }
        const std::size_t pending = end_ - begin_;
        refill();
        scanned = begin_ + pending;
    }
}

// Moves the unfinished line to the front, grows the buffer when that line
// fills it, and reads more.
// The end of the input and a failed read show in at_end_ and failed_.
void line_reader::refill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        const std::size_t grown = capacity_ * 2;
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
    const long count = source_.read(buffer_.get() + end_, capacity_ - end_);
    if (count < 0) {
        failed_ = true;
        return;
    }
    if (count == 0) {
        at_end_ = true;
        return;
    }
    end_ += static_cast<std::size_t>(count);
}

}  // namespace aclstrip
