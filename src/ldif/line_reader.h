// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Told before the reader moves or overwrites the bytes of lines it has
// handed out, so that views of them can be used up first.
class buffer_user {
public:
    virtual ~buffer_user() = default;
    virtual void release_lines() = 0;
};

enum class read_status { line, end_of_input, read_failure };

struct input_line {
    // The line's bytes, its newline included when the input had one; the
    // input's last line may lack it.
    std::string_view bytes;
    // Offset of the first colon in `bytes`, or no_colon.
    std::size_t colon;
    static constexpr std::size_t no_colon = SIZE_MAX;
};

class line_reader {
public:
    static constexpr std::size_t default_block_size = 256 * 1024;

    explicit line_reader(byte_source& source, std::size_t block_size = default_block_size);

    void set_buffer_user(buffer_user* user) { user_ = user; }

    // Hands out the next line. Its view stays valid until the next call. A
    // line longer than the buffer grows it (std::bad_alloc when that is
    // impossible), so every line arrives whole.
    read_status next(input_line& line)
    {
        // Newlines and colons are found 64 bytes at a time, as bit masks that
        // hold the positions not yet handed out, rather than by a search that
        // starts again for every line.
        while (newlines_ == 0) {
            if (colon_ == input_line::no_colon && colons_ != 0)
                colon_ = block_ + static_cast<std::size_t>(__builtin_ctzll(colons_));
            if (next_block_ >= end_) {
                if (!read_more())
                    return hand_out_rest(line);
                continue;
            }
            load_block(next_block_);
        }
        const auto bit = static_cast<unsigned>(__builtin_ctzll(newlines_));
        const std::uint64_t up_to_newline = (std::uint64_t{2} << bit) - 1;  // all ones when bit is 63
        if (colon_ == input_line::no_colon && (colons_ & up_to_newline) != 0)
            colon_ = block_ + static_cast<std::size_t>(__builtin_ctzll(colons_ & up_to_newline));
        hand_out(line, block_ + bit + 1);
        newlines_ &= newlines_ - 1;
        colons_ &= ~up_to_newline;
        return read_status::line;
    }

private:
    void hand_out(input_line& line, std::size_t stop)
    {
        line.bytes = std::string_view(buffer_.get() + begin_, stop - begin_);
        line.colon = colon_ < stop ? colon_ - begin_ : input_line::no_colon;
        begin_ = stop;
        colon_ = input_line::no_colon;
    }

    void load_block(std::size_t base);
    bool read_more();
    read_status hand_out_rest(input_line& line);
    void refill();

    byte_source& source_;
    buffer_user* user_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // capacity_ bytes and 64 to spare
    std::size_t capacity_;
    std::size_t begin_ = 0;  // first byte not yet handed out
    std::size_t end_ = 0;    // one past the last byte read
    // The 64-byte block whose masks are at hand, and the one after it. The
    // masks hold only positions from begin_ to end_.
    std::size_t block_ = 0;
    std::size_t next_block_ = 0;
    std::uint64_t newlines_ = 0;
    std::uint64_t colons_ = 0;
    // The first colon of the line being read, once one is seen.
    std::size_t colon_ = input_line::no_colon;
    bool at_end_ = false;
    bool failed_ = false;
};

}  // namespace aclstrip
