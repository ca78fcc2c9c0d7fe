// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon.
#include "ldif/line_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aclstrip {
namespace {

constexpr std::size_t block_bytes = 64;

std::unique_ptr<char[]> new_buffer(std::size_t capacity)
{
    // Zeroed once, so the spare bytes after the data are never read unset.
    return std::unique_ptr<char[]>(new char[capacity + block_bytes]());
}

struct block_masks {
    std::uint64_t newlines;
    std::uint64_t colons;
};

#if defined(__SSE2__)
std::uint64_t movemask(__m128i bytes, __m128i pattern)
{
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
}

block_masks masks_of(const char* block)
{
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i colon = _mm_set1_epi8(':');
    const auto* parts = reinterpret_cast<const __m128i*>(block);
    const __m128i a = _mm_loadu_si128(parts);
    const __m128i b = _mm_loadu_si128(parts + 1);
    const __m128i c = _mm_loadu_si128(parts + 2);
    const __m128i d = _mm_loadu_si128(parts + 3);
    return {movemask(a, newline) | movemask(b, newline) << 16 | movemask(c, newline) << 32 | movemask(d, newline) << 48,
            movemask(a, colon) | movemask(b, colon) << 16 | movemask(c, colon) << 32 | movemask(d, colon) << 48};
}
#else
block_masks masks_of(const char* block)
{
    block_masks masks{0, 0};
    for (unsigned i = 0; i < block_bytes; ++i) {
        masks.newlines |= static_cast<std::uint64_t>(block[i] == '\n') << i;
        masks.colons |= static_cast<std::uint64_t>(block[i] == ':') << i;
    }
    return masks;
}
#endif

}  // namespace

line_reader::line_reader(byte_source& source, std::size_t block_size)
    : source_(source), buffer_(new_buffer(block_size)), capacity_(block_size)
{
}

void line_reader::load_block(std::size_t base)
{
    const block_masks masks = masks_of(buffer_.get() + base);
    newlines_ = masks.newlines;
    colons_ = masks.colons;
    const std::size_t valid = end_ - base;
    if (valid < block_bytes) {
        const std::uint64_t keep = (std::uint64_t{1} << valid) - 1;
        newlines_ &= keep;
        colons_ &= keep;
    }
    block_ = base;
    next_block_ = base + block_bytes;
}

// The bytes in hand hold no newline: reads more, and goes on scanning where
// the bytes in hand end, so a long line is scanned once however many reads
// it takes. False when nothing more can be read.
bool line_reader::read_more()
{
    if (at_end_ || failed_)
        return false;
    const std::size_t moved_by = begin_;
    const std::size_t scanned = end_ - begin_;
    refill();
    if (colon_ != input_line::no_colon)
        colon_ -= moved_by;
    if (at_end_ || failed_)
        return false;
    load_block(scanned & ~(block_bytes - 1));
    const std::uint64_t before = (std::uint64_t{1} << (scanned - block_)) - 1;
    newlines_ &= ~before;
    colons_ &= ~before;
    return true;
}

// Nothing more can be read: the bytes in hand are the input's last line.
read_status line_reader::hand_out_rest(input_line& line)
{
    if (failed_)
        return read_status::read_failure;
    if (begin_ == end_)
        return read_status::end_of_input;
    hand_out(line, end_);
    return read_status::line;
}

// Moves the unfinished line to the front, grows the buffer when that line
// fills it, and reads more. The end of the input and a failed read show in
// at_end_ and failed_.
void line_reader::refill()
{
    if (user_ != nullptr)
        user_->release_lines();
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        const std::size_t grown = capacity_ * 2;
        std::unique_ptr<char[]> bigger = new_buffer(grown);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
    const long count = source_.read(buffer_.get() + end_, capacity_ - end_);
    if (count < 0)
        failed_ = true;
    else if (count == 0)
        at_end_ = true;
    else
        end_ += static_cast<std::size_t>(count);
}

}  // namespace aclstrip
