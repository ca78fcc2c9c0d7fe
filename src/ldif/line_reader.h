// Reads an input in large blocks and hands it out one physical line at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace aclstrip {

// Where the bytes come from: a file descriptor in the command, memory in
// tests and fuzzing.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Fills up to `capacity` bytes. Returns the count, 0 at the end of the
    // input, or -1 when the read failed.
    virtual long read(char* buffer, std::size_t capacity) = 0;
};

enum class read_status { line, end_of_input, read_failure };

class line_reader {
public:
    static constexpr std::size_t default_block_size = 256 * 1024;

    explicit line_reader(byte_source& source, std::size_t block_size = default_block_size);

    // Sets `line` to the next line, newline included when the input had one;
    // the input's last line may lack it. The view stays valid until the next
    // call. A line longer than the buffer grows it (std::bad_alloc when that
    // is impossible), so every line arrives whole.
    read_status next(std::string_view& line)
    {
        const void* newline = std::memchr(buffer_.get() + begin_, '\n', end_ - begin_);
        if (newline == nullptr)
            return next_after_refill(line);
        const std::size_t stop = static_cast<const char*>(newline) - buffer_.get() + 1;
        line = std::string_view(buffer_.get() + begin_, stop - begin_);
        begin_ = stop;
        return read_status::line;
    }

private:
    read_status next_after_refill(std::string_view& line);
    void refill();

    byte_source& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;  // first byte not yet handed out
    std::size_t end_ = 0;    // one past the last byte read
    bool at_end_ = false;
    bool failed_ = false;
};

}  // namespace aclstrip
