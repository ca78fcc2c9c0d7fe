// SPDX-License-Identifier: ISC
// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon, or a run of plain lines at
// once.
#include "ldif/line_reader.h"

#include "ldif/byte_match.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace aclstrip {
namespace {

// Bytes after the data that may be loaded, though never counted: zeroed
// once, so they are never read unset. Before the data, a newline stands for
// the start of the input, where a line starts.
constexpr std::size_t spare_bytes = line_masks_overread;
constexpr std::size_t bytes_before = 64;

// The kernel copies a read several times faster into memory aligned to a
// cache line than a few bytes off it, so the data starts on one, and every
// read is made to start on one too (see refill).
constexpr std::size_t read_alignment = 64;

std::unique_ptr<char[]> new_storage(std::size_t capacity, char*& buffer)
{
    std::unique_ptr<char[]> storage(new char[read_alignment + bytes_before + capacity + spare_bytes]());
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get() + bytes_before);
    buffer = storage.get() + bytes_before + (read_alignment - address % read_alignment) % read_alignment;
    buffer[-1] = '\n';
    return storage;
}

}  // namespace

line_reader::line_reader(byte_source& source, std::size_t block_size)
    : source_(source), capacity_(block_size)
{
    storage_ = new_storage(block_size, buffer_);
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
    notable_blocks_ = find_line_masks(std::string_view(buffer_ + window_, length), masks_, carry_);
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
            return from + static_cast<std::size_t>(__builtin_ctzll(newlines)) + 1;
    }
    return no_newline;
}

// The window holds no further newline: sorts the next one, reads more when
// every byte read is sorted, and hands out the input's last line, which has
// no newline, when nothing more can be read.
read_status line_reader::next_after_window(std::string_view& line)
{
    for (;;) {
        if (next_window()) {
            const std::size_t stop = newline_after(search_start());
            if (stop != no_newline) {
                hand_out(line, stop);
                return read_status::line;
            }
            continue;
        }
        if (at_end_ || failed_)
            break;
        refill();
    }
    if (failed_)
        return read_status::read_failure;
    if (begin_ == end_)
        return read_status::end_of_input;
    hand_out(line, end_);
    return read_status::line;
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
    // The next line began in an earlier window: it is long, and not worth
    // the trouble.
    if (begin_ < window_ || (!continuation_may_lead && begin_ < end_ && buffer_[begin_] == ' '))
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
    return run;
}

// Moves the unfinished line to the front, grows the buffer when that line
// fills it, and reads more. The end of the input and a failed read show in
// at_end_ and failed_.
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
    // It is moved to end on a cache line, where the read after it starts.
    const std::size_t unfinished = end_ - begin_;
    std::size_t to = (read_alignment - unfinished % read_alignment) % read_alignment;
    if (to + unfinished > capacity_)
        to = 0;
    if (begin_ != to) {
        std::memmove(buffer_ + to, buffer_ + begin_, unfinished);
        window_end_ = window_end_ - begin_ + to;
        begin_ = to;
        end_ = to + unfinished;
        (buffer_ + to)[-1] = '\n';  // a line starts at begin_
    }
    window_ = window_end_;
    if (end_ == capacity_) {
        const std::size_t grown = capacity_ * 2;
        char* bigger_buffer = nullptr;
        std::unique_ptr<char[]> bigger = new_storage(grown, bigger_buffer);
        std::memcpy(bigger_buffer, buffer_, end_);
        storage_ = std::move(bigger);
        buffer_ = bigger_buffer;
        capacity_ = grown;
    }
    const long count = source_.read(buffer_ + end_, capacity_ - end_);
    if (count < 0)
        failed_ = true;
    else if (count == 0)
        at_end_ = true;
    else
        end_ += static_cast<std::size_t>(count);
}

}  // namespace aclstrip
