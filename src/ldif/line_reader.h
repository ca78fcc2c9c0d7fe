// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon.
#pragma once

#include "ldif/byte_match.h"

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

class line_reader {
public:
    static constexpr std::size_t default_block_size = 256 * 1024;

    explicit line_reader(byte_source& source, std::size_t block_size = default_block_size);

    void set_buffer_user(buffer_user* user) { user_ = user; }

    // Offset of the first colon of a line that this reader handed out, or
    // no_colon. Types are short, so the colon is nearly always among the
    // line's first 16 bytes, which one comparison covers; the bytes it loads
    // past a short line are the reader's own and are not counted.
    static std::size_t first_colon(std::string_view line)
    {
        const std::size_t looked_at = line.size() < 16 ? line.size() : 16;
        const std::uint64_t colons = matches16(line.data(), ':') & ((std::uint64_t{1} << looked_at) - 1);
        if (colons != 0)
            return static_cast<std::size_t>(__builtin_ctzll(colons));
        return line.size() <= 16 ? no_colon : first_colon_after_16(line);
    }

    static constexpr std::size_t no_colon = SIZE_MAX;

    // Hands out the next line, its newline included when the input had one;
    // the input's last line may lack it. The view stays valid until the next
    // call. A line longer than the buffer grows it (std::bad_alloc when that
    // is impossible), so every line arrives whole.
    read_status next(std::string_view& line)
    {
        if (next_newline_ == newline_count_)
            return next_from_new_window(line);
        hand_out(line, window_ + newlines_[next_newline_++] + 1);
        return read_status::line;
    }

private:
    void hand_out(std::string_view& line, std::size_t stop)
    {
        line = std::string_view(buffer_.get() + begin_, stop - begin_);
        begin_ = stop;
    }

    static std::size_t first_colon_after_16(std::string_view line);
    void find_newlines(std::size_t from);
    read_status next_from_new_window(std::string_view& line);
    void refill();

    byte_source& source_;
    buffer_user* user_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // capacity_ bytes and some to spare
    std::size_t capacity_;
    std::size_t begin_ = 0;  // first byte not yet handed out
    std::size_t end_ = 0;    // one past the last byte read
    // Newlines are found a window of the buffer at a time, in one pass that
    // notes where each one is, so that handing out a line costs no search.
    std::size_t window_ = 0;      // where the window starts
    std::size_t window_end_ = 0;  // bytes before it have been searched
    std::unique_ptr<std::uint32_t[]> newlines_;  // offsets in the window
    std::size_t newline_count_ = 0;
    std::size_t next_newline_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
};

}  // namespace aclstrip
