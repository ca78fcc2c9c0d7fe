// Reads an input in large blocks and hands it out one physical line at a
// time, with the place of the line's first colon.
#include "ldif/line_reader.h"

#include "ldif/byte_match.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace aclstrip {
namespace {

constexpr std::size_t window_bytes = 4096;
// Bytes after the data that may be loaded, though never counted.
constexpr std::size_t spare_bytes = 64;

std::unique_ptr<char[]> new_buffer(std::size_t capacity)
{
    // Zeroed once, so the spare bytes after the data are never read unset.
    return std::unique_ptr<char[]>(new char[capacity + spare_bytes]());
}

constexpr std::size_t window_blocks = window_bytes / 64;

// Sets masks[k] so that bit i is set when bytes[64 * k + i] is a newline.
void newline_masks_sse2(const char* bytes, std::size_t blocks, std::uint64_t* masks)
{
    for (std::size_t k = 0; k < blocks; ++k, bytes += 64)
        masks[k] = matches16(bytes, '\n') | matches16(bytes + 16, '\n') << 16 | matches16(bytes + 32, '\n') << 32 |
                   matches16(bytes + 48, '\n') << 48;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 32 bytes at a time, for processors that have AVX2.
__attribute__((target("avx2"))) void newline_masks_avx2(const char* bytes, std::size_t blocks,
                                                         std::uint64_t* masks)
{
    const __m256i newline = _mm256_set1_epi8('\n');
    for (std::size_t k = 0; k < blocks; ++k, bytes += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
        const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
        const auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)));
        masks[k] = low_bits | static_cast<std::uint64_t>(high_bits) << 32;
    }
}

using newline_masks_function = void (*)(const char*, std::size_t, std::uint64_t*);
const newline_masks_function newline_masks =
    __builtin_cpu_supports("avx2") ? newline_masks_avx2 : newline_masks_sse2;
#else
constexpr auto newline_masks = newline_masks_sse2;
#endif

}  // namespace

line_reader::line_reader(byte_source& source, std::size_t block_size)
    : source_(source),
      buffer_(new_buffer(block_size)),
      capacity_(block_size),
      newlines_(new std::uint32_t[window_bytes + 8])
{
}

std::size_t line_reader::first_colon_after_16(std::string_view line)
{
    const void* colon = std::memchr(line.data() + 16, ':', line.size() - 16);
    return colon == nullptr ? no_colon : static_cast<const char*>(colon) - line.data();
}

// Notes every newline from `from` to the end of the window that starts there.
// Built twice where the compiler can, for processors with POPCNT and the
// like, chosen at load time, and for any other.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void line_reader::find_newlines(std::size_t from)
{
    window_ = from;
    window_end_ = std::min(from + window_bytes, end_);
    newline_count_ = 0;
    next_newline_ = 0;
    const std::size_t length = window_end_ - from;
    const std::size_t blocks = (length + 63) / 64;
    std::uint64_t masks[window_blocks];
    newline_masks(buffer_.get() + from, blocks, masks);
    if (length % 64 != 0)
        masks[blocks - 1] &= (std::uint64_t{1} << (length % 64)) - 1;
    for (std::size_t k = 0; k < blocks; ++k) {
        std::uint64_t mask = masks[k];
        const auto offset = static_cast<std::uint32_t>(64 * k);
        const int count = std::popcount(mask);
        // Four places are written whatever the count, which spares a branch
        // for each newline; the slots past the count are written over later.
        std::uint32_t* out = newlines_.get() + newline_count_;
        // The top bit set keeps the count of trailing zeros defined, without
        // a test, when the mask has run out.
        constexpr std::uint64_t top = std::uint64_t{1} << 63;
        for (int i = 0; i < 4; ++i) {
            out[i] = offset + static_cast<std::uint32_t>(__builtin_ctzll(mask | top));
            mask &= mask - 1;
        }
        for (int i = 4; i < count; ++i) {
            out[i] = offset + static_cast<std::uint32_t>(__builtin_ctzll(mask | top));
            mask &= mask - 1;
        }
        newline_count_ += static_cast<std::size_t>(count);
    }
}

// The window's newlines are used up: searches the rest of the buffer, reads
// more when it is searched, and hands out the input's last line, which has no
// newline, when nothing more can be read. A long line is searched once,
// however many reads it takes.
read_status line_reader::next_from_new_window(std::string_view& line)
{
    for (;;) {
        if (window_end_ < end_) {
            find_newlines(window_end_);
            if (newline_count_ > 0)
                return next(line);
            continue;
        }
        if (at_end_ || failed_)
            break;
        const std::size_t moved_by = begin_;
        refill();
        window_end_ -= moved_by;
    }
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
