// SPDX-License-Identifier: ISC
// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon, or a run of plain lines at
// once.
#pragma once

#include "io/byte_source.h"
#include "ldif/line.h"
#include "simd/byte_match.h"
#include "ldif/line_masks.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace aclstrip {

// What next() handed out: a line, or the next piece of a line too long to
// hold whose first piece it handed out before.
enum class read_status { line, more_of_line, end_of_input, read_failure };

class line_reader {
public:
    static constexpr std::size_t default_block_size = 1024 * 1024;
    // Lines up to this long arrive whole (with blocks at least as long).
    static constexpr std::size_t longest_whole_line = 64 * 1024;

    // Reads `block_size` bytes at a time (rounded up to a cache line).
    explicit line_reader(byte_source& source, std::size_t block_size = default_block_size);
    ~line_reader();
    line_reader(const line_reader&) = delete;
    line_reader& operator=(const line_reader&) = delete;

    void set_buffer_user(buffer_user* user) { user_ = user; }

    // Reads `source` from its start, as a new reader would, in the buffers
    // this one has (and with its buffer user and line starts).
    void restart(byte_source& source);

    // Which line starts are notable besides the grammar's own (see
    // line_starts.h): those of the types the reader's user decides on. Set
    // before the first line is read; the tables must outlive the reader.
    void set_line_starts(const line_start_tables& starts) { starts_ = &starts; }

    // Offset of the first colon of a line that this reader handed out, or
    // no_colon. Types are short, so the colon is nearly always among the
    // line's first 16 bytes, which one comparison covers; the bytes it loads
    // past a short line are the reader's own and are not counted.
    static std::size_t first_colon(std::string_view line)
    {
        const std::size_t looked_at = line.size() < 16 ? line.size() : 16;
        const std::uint64_t colons = matches16(line.data(), ':') & ((std::uint64_t{1} << looked_at) - 1);
        if (colons != 0)
            return static_cast<std::size_t>(std::countr_zero(colons));
        return line.size() <= 16 ? no_colon : first_colon_after_16(line);
    }

    static constexpr std::size_t no_colon = SIZE_MAX;

    // Hands out the next line, its newline included when the input had one;
    // the input's last line may lack it. The view stays valid until the next
    // call. A line longer than longest_whole_line (or than the block, when
    // that is smaller) arrives in pieces instead, so that memory does not
    // grow with it: its first piece, as read, holds at least the line's head
    // (see is_line_head_complete), and each later one, handed out as
    // more_of_line, what came after; the last ends with the newline. A line
    // whose head is longer than that gets a buffer of its own, grown as it
    // needs (std::bad_alloc when that is impossible), until its head is
    // whole.
    read_status next(std::string_view& line)
    {
        const std::size_t stop = newline_after(search_start());
        if (stop == no_newline)
            return next_after_window(line);
        hand_out(line, stop);
        return line_ended();
    }

    // Hands out the run of whole lines from here that are not notable and
    // hold a colon or continue the line before (see line_masks), as one view
    // and their count; empty when the next line is not such a line, is not
    // wholly read yet, or is a continuation line that may not lead. The view
    // stays valid until the next call of next().
    std::string_view take_plain_lines(std::uint64_t& lines, bool continuation_may_lead);

    // Bytes copied inside memory so far: unfinished lines moved before the
    // next read's bytes, and the buffer for a long line grown.
    std::uint64_t bytes_moved() const { return bytes_moved_; }

    // The most bytes of input held at once so far: the halves, and the
    // buffer of a line whose head outgrew them.
    std::size_t most_bytes_held() const { return most_bytes_held_; }

    // Whether the next line is known to be notable (see line_masks), so that
    // take_plain_lines would hand out nothing.
    bool next_line_notable() const
    {
        if (in_line_ || begin_ < window_ || begin_ >= window_end_)
            return false;
        const std::size_t offset = begin_ - window_;
        return (masks_[offset / 64].notable_starts >> (offset % 64) & 1) != 0;
    }

private:
    static constexpr std::size_t no_newline = SIZE_MAX;
    static constexpr std::size_t window_blocks = 64;

    void hand_out(std::string_view& line, std::size_t stop)
    {
        line = std::string_view(buffer_ + begin_, stop - begin_);
        begin_ = stop;
    }

    // What a hand-out that ends its line was.
    read_status line_ended()
    {
        if (!in_line_) [[likely]]
            return read_status::line;
        in_line_ = false;
        return read_status::more_of_line;
    }

    // Where the next line's newline may be: bytes before the window hold none.
    std::size_t search_start() const { return begin_ > window_ ? begin_ : window_; }

    // One past the last newline among `newlines`, the mask of a block of the
    // window.
    std::size_t after_last_newline(std::size_t block, std::uint64_t newlines) const
    {
        return window_ + 64 * block + 64 - static_cast<std::size_t>(std::countl_zero(newlines));
    }

    // One past the first newline at or after `from` in the window, or
    // no_newline. Most lines end in the block they start in or the next, so
    // both are looked at without a branch between them.
    std::size_t newline_after(std::size_t from) const
    {
        if (from >= window_end_)
            return no_newline;
        const std::size_t offset = from - window_;
        const std::size_t block = offset / 64;
        const std::uint64_t here = masks_[block].newlines & (~std::uint64_t{0} << (offset % 64));
        const std::uint64_t next = masks_[block + 1].newlines;
        if ((here | next) == 0)
            return newline_after_next_block(window_ + 64 * (block + 2));
        // All ones when the line goes on into the next block: selects without
        // a branch, which would be taken about half the time, at random.
        const std::uint64_t goes_on = ~std::uint64_t{0} + static_cast<std::uint64_t>(here != 0);
        const std::uint64_t first = here | (next & goes_on);
        return window_ + 64 * block + (goes_on & 64) + static_cast<std::size_t>(std::countr_zero(first)) + 1;
    }
    std::size_t newline_after_next_block(std::size_t from) const;

    // Newlines in the window before `at`, which is in it or at its end.
    std::uint32_t newlines_before(std::size_t at) const;
    std::size_t plain_end_in_window(std::size_t from, std::size_t run_end, bool& stopped) const;

    static std::size_t first_colon_after_16(std::string_view line);
    read_status next_after_window(std::string_view& line);
    read_status hand_out_after_window(std::string_view& line, std::size_t stop, bool ends_line);
    bool may_hand_out_piece();
    bool next_window();
    void refill();
    void refill_halves(std::size_t unfinished);
    void refill_long_line(std::size_t unfinished);
    void move_unfinished(char* to_buffer, std::size_t to);
    void read_into_long_line();
    void take_read(long count);
    std::size_t half_data(unsigned half) const { return room_ + half * (room_ + half_size_); }
    void start_over();

    struct free_deleter {
        void operator()(char* storage) const;
    };
    using storage_ptr = std::unique_ptr<char, free_deleter>;

    byte_source* source_;
    buffer_user* user_ = nullptr;
    const line_start_tables* starts_ = &grammar_line_starts;
    // Bytes are read into two halves of one buffer in turn, each with room
    // before it for the unfinished line of the other: while the lines of one
    // are handed out, a source that reads ahead fills the other. A line too
    // long for that room goes on in pieces, or, while its head is not whole,
    // moves to a buffer of its own, grown as it needs.
    // Offsets count from buffer_, which points into one or the other.
    std::size_t half_size_;
    // Before each half: as much as a line that arrives whole may hold, or the
    // half, when it is smaller.
    std::size_t room_;
    storage_ptr halves_;
    char* halves_buffer_ = nullptr;
    unsigned half_ = 0;        // the half being handed out
    bool read_ahead_ = false;  // a read into the other half is started
    storage_ptr long_line_;
    std::size_t long_capacity_ = 0;
    char* buffer_ = nullptr;
    std::size_t begin_ = 0;  // first byte not yet handed out
    std::size_t end_ = 0;    // one past the last byte read
    std::uint64_t bytes_moved_ = 0;
    std::size_t most_bytes_held_ = 0;
    // The lines are sorted a window of the buffer at a time, into a mask of
    // each kind for every 64 bytes. Bytes from begin_ up to the window hold
    // no newline.
    std::size_t window_ = 0;      // where the window starts
    std::size_t window_end_ = 0;  // where it ends: the bytes before are sorted
    // One more than the window's blocks: the one after its last has no
    // newline. On the heap, like the buffer, so that a small stack is enough.
    std::unique_ptr<line_masks[]> masks_;
    std::uint64_t notable_blocks_ = 0;  // bit k: masks_[k] has a notable start or a colonless end
    std::uint32_t window_newlines_ = 0;
    std::size_t window_last_line_end_ = 0;  // one past its last newline; window_ when it has none
    line_masks_carry carry_;               // the state at window_end_
    line_masks_carry window_start_carry_;  // the state at window_
    bool at_end_ = false;
    bool failed_ = false;
    // The line at begin_ began in a piece handed out before: begin_ is no
    // line's start, and its masks do not describe it.
    bool in_line_ = false;
    // What is known of the head of the line at begin_ when it is long. A
    // line that needs more bytes than were sorted is handed out only by
    // next_after_window, which forgets it then.
    line_head head_;
};

}  // namespace aclstrip
