// SPDX-License-Identifier: ISC
// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon, or a run of plain lines at
// once.
#include "ldif/line_reader.h"

#include "simd/byte_match.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace aclstrip {
namespace {

// Bytes after the data that may be loaded, though never counted: zeroed
// after every read, so they are never read unset. Before the data, a newline
// stands for the start of the input, where a line starts.
constexpr std::size_t spare_bytes = line_masks_overread;
constexpr std::size_t bytes_before = 64;

// The kernel copies a read several times faster into memory aligned to a
// cache line than a few bytes off it, so reads start on one wherever that
// costs no more than a short move (see refill).
constexpr std::size_t read_alignment = 64;

constexpr std::size_t round_up(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

// Where the aligned buffer starts in storage from malloc.
std::size_t buffer_offset(const char* storage)
{
    const auto address = reinterpret_cast<std::uintptr_t>(storage + bytes_before);
    return bytes_before + (read_alignment - address % read_alignment) % read_alignment;
}

// Room for `capacity` bytes and what comes before and after them. Not
// zero-filled: a long line's pages are touched only as its bytes arrive.
std::size_t storage_size(std::size_t capacity) { return read_alignment + bytes_before + capacity + spare_bytes; }

char* allocate(std::size_t capacity)
{
    char* storage = static_cast<char*>(std::malloc(storage_size(capacity)));
    if (storage == nullptr)
        throw std::bad_alloc();
    return storage;
}

}  // namespace

void line_reader::free_deleter::operator()(char* storage) const { std::free(storage); }

line_reader::line_reader(byte_source& source, std::size_t block_size)
    : source_(&source),
      half_size_(round_up(std::max<std::size_t>(block_size, read_alignment), read_alignment)),
      room_(std::min(half_size_, longest_whole_line)),
      masks_(new line_masks[window_blocks + 1])
{
    halves_.reset(allocate(2 * (room_ + half_size_)));
    most_bytes_held_ = 2 * (room_ + half_size_);
    halves_buffer_ = halves_.get() + buffer_offset(halves_.get());
    // What may be loaded past the end of the data before a read fills it.
    for (const unsigned half : {0U, 1U}) {
        std::memset(halves_buffer_ + half_data(half), 0, spare_bytes);
        std::memset(halves_buffer_ + half_data(half) + half_size_, 0, spare_bytes);
    }
    start_over();
}

void line_reader::restart(byte_source& source)
{
    if (read_ahead_)
        source_->cancel_read();
    source_ = &source;
    start_over();
}

void line_reader::start_over()
{
    long_line_.reset();
    long_capacity_ = 0;
    buffer_ = halves_buffer_;
    half_ = 0;
    read_ahead_ = false;
    begin_ = end_ = window_ = window_end_ = window_last_line_end_ = half_data(0);
    (buffer_ + begin_)[-1] = '\n';
    notable_blocks_ = 0;
    window_newlines_ = 0;
    carry_ = line_masks_carry{};
    window_start_carry_ = line_masks_carry{};
    at_end_ = false;
    failed_ = false;
    in_line_ = false;
    head_ = line_head{};
}

line_reader::~line_reader()
{
    // The source may still be filling the other half.
    if (read_ahead_)
        source_->cancel_read();
}

std::size_t line_reader::first_colon_after_16(std::string_view line)
{
    const void* colon = std::memchr(line.data() + 16, ':', line.size() - 16);
    return colon == nullptr ? no_colon : static_cast<const char*>(colon) - line.data();
}

// Sorts the next window of the buffer; false when every byte read is sorted.
bool line_reader::next_window()
{
    if (window_end_ >= end_)
        return false;
    window_ = window_end_;
    window_start_carry_ = carry_;
    const std::size_t length = std::min(end_ - window_, 64 * window_blocks);
    static_assert(64 * window_blocks <= line_masks_max_bytes);
    notable_blocks_ = find_line_masks(std::string_view(buffer_ + window_, length), masks_.get(), carry_, *starts_);
    window_end_ = window_ + length;
    const std::size_t blocks = (length + 63) / 64;
    masks_[blocks].newlines = 0;
    const line_masks& last = masks_[blocks - 1];
    window_newlines_ = last.newlines_before + count64(last.newlines);
    window_last_line_end_ = window_;
    for (std::size_t block = blocks; block-- > 0;) {
        if (masks_[block].newlines != 0) {
            window_last_line_end_ = after_last_newline(block, masks_[block].newlines);
            break;
        }
    }
    return true;
}

std::size_t line_reader::newline_after_next_block(std::size_t from) const
{
    for (; from < window_end_; from += 64) {
        const std::uint64_t newlines = masks_[(from - window_) / 64].newlines;
        if (newlines != 0)
            return from + static_cast<std::size_t>(std::countr_zero(newlines)) + 1;
    }
    return no_newline;
}

// The window holds no further newline: sorts the next one, hands out a
// piece of a line too long to hold, reads more when every byte read is
// sorted, and hands out the input's last line, which has no newline, when
// nothing more can be read.
read_status line_reader::next_after_window(std::string_view& line)
{
    for (;;) {
        if (next_window()) {
            const std::size_t stop = newline_after(search_start());
            if (stop != no_newline)
                return hand_out_after_window(line, stop, true);
            continue;
        }
        if (at_end_ || failed_)
            break;
        if (may_hand_out_piece())
            return hand_out_after_window(line, end_, false);
        refill();
    }
    if (failed_)
        return read_status::read_failure;
    if (begin_ == end_)
        return read_status::end_of_input;
    return hand_out_after_window(line, end_, true);
}

read_status line_reader::hand_out_after_window(std::string_view& line, std::size_t stop, bool ends_line)
{
    hand_out(line, stop);
    head_ = line_head{};
    const read_status status = in_line_ ? read_status::more_of_line : read_status::line;
    in_line_ = !ends_line;
    return status;
}

// Every byte read is sorted and holds no newline. The line goes on in
// pieces once it is longer than the room before a half (where it would
// otherwise move to a buffer of its own) and its head is whole; after its
// first piece, every byte is handed out as it arrives. The room is the same
// for every block but the smallest, so that where a failed read stops a
// line does not depend on the reader's blocks.
bool line_reader::may_hand_out_piece()
{
    if (begin_ == end_)
        return false;
    if (in_line_)
        return true;
    const std::string_view unfinished(buffer_ + begin_, end_ - begin_);
    return unfinished.size() > room_ && is_line_head_complete(unfinished, head_);
}

[[gnu::always_inline]] inline std::uint32_t line_reader::newlines_before(std::size_t at) const
{
    if (at >= window_end_)
        return window_newlines_;
    const std::size_t offset = at - window_;
    const line_masks& masks = masks_[offset / 64];
    return masks.newlines_before + count64(masks.newlines & ((std::uint64_t{1} << (offset % 64)) - 1));
}

// Where the run of plain lines from `from`, a line's start in the window,
// ends: at the window's last newline, or, when `stopped` comes out set, at a
// line that is not plain. `run_end` is where the run has ended so far.
[[gnu::always_inline]] inline std::size_t line_reader::plain_end_in_window(std::size_t from, std::size_t run_end,
                                                                          bool& stopped) const
{
    const std::size_t offset = from - window_;
    const std::size_t first_block = offset / 64;
    const std::uint64_t ahead = ~std::uint64_t{0} << (offset % 64);
    std::uint64_t blocks = notable_blocks_ >> first_block << first_block;
    for (; blocks != 0; blocks &= blocks - 1) {
        const auto block = static_cast<std::size_t>(std::countr_zero(blocks));
        const line_masks& masks = masks_[block];
        const std::uint64_t kept = block == first_block ? ahead : ~std::uint64_t{0};
        const std::uint64_t notable = masks.notable_starts & kept;
        const std::uint64_t colonless = masks.colonless_ends & kept;
        if ((notable | colonless) == 0)
            continue;
        stopped = true;
        const std::size_t base = window_ + 64 * block;
        std::size_t end = notable != 0 ? base + static_cast<std::size_t>(std::countr_zero(notable)) : SIZE_MAX;
        if (colonless != 0) {
            // That line starts after the newline before it, or where the
            // run has got to when there is none from `from` on.
            std::size_t line_start = run_end;
            for (std::size_t earlier = block + 1; earlier-- > first_block;) {
                std::uint64_t newlines = masks_[earlier].newlines;
                if (earlier == first_block)
                    newlines &= ahead;
                if (earlier == block)
                    newlines &= (colonless & (~colonless + 1)) - 1;
                if (newlines != 0) {
                    line_start = after_last_newline(earlier, newlines);
                    break;
                }
            }
            end = std::min(end, line_start);
        }
        return end;
    }
    stopped = false;
    return window_last_line_end_ > from ? window_last_line_end_ : from;
}

std::string_view line_reader::take_plain_lines(std::uint64_t& lines, bool continuation_may_lead)
{
    lines = 0;
    // The next line began in an earlier window or piece: it is long, and not
    // worth the trouble.
    if (in_line_ || begin_ < window_ || (!continuation_may_lead && begin_ < end_ && buffer_[begin_] == ' '))
        return {};
    std::size_t run_end = begin_;  // one past the run's last newline
    std::size_t from = begin_;     // a line's start, where the run goes on
    while (from < window_end_ || next_window()) {
        bool stopped = false;
        const std::size_t end = plain_end_in_window(from, run_end, stopped);
        if (end > from) {
            lines += newlines_before(end) - newlines_before(from);
            run_end = end;
        }
        if (stopped)
            break;
        from = window_end_;
    }
    std::string_view run;
    hand_out(run, run_end);
    if (lines > 0)
        head_ = line_head{};
    return run;
}

// Makes room for more bytes after the unfinished line and reads them. The
// end of the input and a failed read show in at_end_ and failed_.
void line_reader::refill()
{
    if (user_ != nullptr)
        user_->release_lines();
    // The unfinished line is sorted again from the window's start when it
    // began before the window, and from its own start otherwise; the window
    // after it is sorted again too, since more bytes come.
    if (begin_ < window_) {
        window_end_ = window_;
        carry_ = window_start_carry_;
    } else {
        window_end_ = begin_;
        carry_ = line_masks_carry{};
    }
    window_ = window_end_;
    const std::size_t unfinished = end_ - begin_;
    if (long_line_)
        refill_long_line(unfinished);
    else
        refill_halves(unfinished);
}

// The next read goes on in the half being handed out while it has room and
// the read would start on a cache line, or moving the unfinished line would
// cost more than the bytes it came with; otherwise into the other half,
// after the unfinished line moved into the room before it. So a byte is moved
// at most once for being short of alignment, and at most about once more per
// half read, however short the reads are.
void line_reader::refill_halves(std::size_t unfinished)
{
    const std::size_t half_end = half_data(half_) + half_size_;
    const std::size_t min_free = half_size_ / 4;
    const bool came_in_this_half = begin_ >= half_data(half_);
    if (!read_ahead_ && half_end - end_ >= min_free && (end_ % read_alignment == 0 || !came_in_this_half)) {
        take_read(source_->read(buffer_ + end_, half_end - end_));
        return;
    }
    const unsigned other = half_ ^ 1U;
    const std::size_t data = half_data(other);
    if (unfinished > room_) {
        // A long line: its bytes and those of the read started for the
        // other half go on in a buffer of their own.
        const bool collected = read_ahead_;
        const long count = collected ? source_->finish_read() : 0;
        read_ahead_ = false;
        const std::size_t arrived = count > 0 ? static_cast<std::size_t>(count) : 0;
        const std::size_t capacity = round_up(2 * (unfinished + arrived) + half_size_, read_alignment);
        storage_ptr storage(allocate(capacity));
        char* long_buffer = storage.get() + buffer_offset(storage.get());
        move_unfinished(long_buffer, (read_alignment - unfinished % read_alignment) % read_alignment);
        long_line_ = std::move(storage);
        long_capacity_ = capacity;
        most_bytes_held_ = std::max(most_bytes_held_, 2 * (room_ + half_size_) + capacity);
        if (!collected) {
            read_into_long_line();
            return;
        }
        if (arrived > 0)
            std::memcpy(buffer_ + end_, halves_buffer_ + data, arrived);
        bytes_moved_ += arrived;
        take_read(count);
        return;
    }
    move_unfinished(halves_buffer_, data - unfinished);
    half_ = other;
    const bool started = read_ahead_;
    read_ahead_ = false;
    take_read(started ? source_->finish_read() : source_->read(buffer_ + data, half_size_));
}

// A long line grows its buffer in place where it can (without copying, for
// the sizes at which the allocator maps pages), and is moved to the front
// only when that frees at least as many bytes as it moves, or when nothing
// else makes room: so each byte is moved at most once while it is unfinished.
// Once the unfinished line is short again, reading returns to the halves.
void line_reader::refill_long_line(std::size_t unfinished)
{
    if (unfinished <= room_) {
        move_unfinished(halves_buffer_, half_data(0) - unfinished);
        half_ = 0;
        long_line_.reset();
        long_capacity_ = 0;
        take_read(source_->read(buffer_ + end_, half_size_));
        return;
    }
    const std::size_t to = (read_alignment - unfinished % read_alignment) % read_alignment;
    const bool frees_more_than_it_moves = begin_ > to && begin_ - to >= unfinished;
    if (frees_more_than_it_moves || (long_capacity_ - end_ < half_size_ && begin_ > to))
        move_unfinished(buffer_, to);
    if (long_capacity_ - end_ < half_size_) {
        const std::size_t grown = round_up(std::max(2 * long_capacity_, end_ + half_size_), read_alignment);
        char* const old_storage = long_line_.get();
        const std::size_t old_offset = static_cast<std::size_t>(buffer_ - old_storage);
        char* storage = static_cast<char*>(std::realloc(old_storage, storage_size(grown)));
        if (storage == nullptr)
            throw std::bad_alloc();
        static_cast<void>(long_line_.release());
        long_line_.reset(storage);
        long_capacity_ = grown;
        most_bytes_held_ = std::max(most_bytes_held_, 2 * (room_ + half_size_) + grown);
        buffer_ = storage + buffer_offset(storage);
        // The allocator keeps the bytes, not their alignment.
        if (static_cast<std::size_t>(buffer_ - storage) != old_offset)
            std::memmove(buffer_ + begin_ - 1, storage + old_offset + begin_ - 1, unfinished + 1);
        std::memset(buffer_ + end_, 0, spare_bytes);
        bytes_moved_ += end_;
    }
    read_into_long_line();
}

void line_reader::read_into_long_line()
{
    take_read(source_->read(buffer_ + end_, std::min(long_capacity_ - end_, half_size_)));
}

// Moves the unfinished line to `to` in `to_buffer`, which may be another
// buffer, with the window that is to be sorted again.
void line_reader::move_unfinished(char* to_buffer, std::size_t to)
{
    const std::size_t unfinished = end_ - begin_;
    if (to_buffer == buffer_ && to == begin_)
        return;
    std::memmove(to_buffer + to, buffer_ + begin_, unfinished);
    bytes_moved_ += unfinished;
    window_end_ = window_end_ - begin_ + to;
    window_ = window_end_;
    buffer_ = to_buffer;
    begin_ = to;
    end_ = to + unfinished;
    (buffer_ + to)[-1] = '\n';  // a line starts at begin_
    // In the halves, the bytes after are the start of a half, set since it
    // was made, and may be being read into.
    if (buffer_ != halves_buffer_)
        std::memset(buffer_ + end_, 0, spare_bytes);
}

// Takes the result of a read into buffer_ at end_. When the read leaves the
// half nearly full, the next one is started in the other half at once, so a
// source that reads ahead fills it while this one's lines are handed out.
void line_reader::take_read(long count)
{
    if (count < 0) {
        failed_ = true;
        return;
    }
    if (count == 0) {
        at_end_ = true;
        return;
    }
    end_ += static_cast<std::size_t>(count);
    std::memset(buffer_ + end_, 0, spare_bytes);
    if (!long_line_ && half_data(half_) + half_size_ - end_ < half_size_ / 4) {
        source_->start_read(halves_buffer_ + half_data(half_ ^ 1U), half_size_);
        read_ahead_ = true;
    }
}

}  // namespace aclstrip
