// SPDX-License-Identifier: ISC
// Sorts lines 64 bytes at a time: one pass over a block gives bit masks of
// its newlines, of its colons and continuation lines' first bytes, and of the
// line starts that begin a notable line; one addition across the block then
// finds the lines without a colon.
#include "ldif/line_masks.h"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace aclstrip {
namespace {

// A byte's classes as a line's first byte and as its second, each looked up
// as the AND of two 16-entry tables, by the byte's low and high four bits, so
// that one vector shuffle per table classifies 32 bytes. Bytes from 0x80 on
// have high bits 8-15 and no class.
enum : unsigned char {
    pair_a_c = 0x01,      // first "a"; second "c"
    pair_ei_n = 0x02,     // first "e" or "i"; second "n"
    pair_o_w = 0x04,      // first "o"; second "w"
    first_hash = 0x08,    // a comment line
    first_newline = 0x10, // an empty line
    pair_space_blank = 0x20,  // first a space; second a space, a tab or a newline
    first_tab = 0x40,     // a tab: blank, or an attribute line that is rare enough
};
// Classes that make a line notable whatever its second byte.
constexpr unsigned char alone = first_hash | first_newline | first_tab;

// First byte: a/A 0x41/0x61, e/E 0x45/0x65, i/I 0x49/0x69, o/O 0x4F/0x6F,
// "#" 0x23, newline 0x0A, space 0x20, tab 0x09.
constexpr unsigned char first_low[16] = {
    pair_space_blank, pair_a_c, 0, first_hash, 0, pair_ei_n, 0, 0,
    0, pair_ei_n | first_tab, first_newline, 0, 0, 0, 0, pair_o_w};
constexpr unsigned char first_high[16] = {
    first_newline | first_tab, 0, first_hash | pair_space_blank, 0,
    pair_a_c | pair_ei_n | pair_o_w, 0, pair_a_c | pair_ei_n | pair_o_w, 0};
// Second byte: c/C 0x43/0x63, n/N 0x4E/0x6E, w/W 0x57/0x77; space, tab and
// newline, which these tables cannot tell from 0x00, 0x29 and 0x2A (so a
// continuation line beginning " )" is visited: harmless). Every byte also
// has the classes that need no second byte, so that one AND of the first
// and second classes decides.
constexpr unsigned char second_low[16] = {
    alone | pair_space_blank, alone, alone, alone | pair_a_c, alone, alone, alone, alone | pair_o_w,
    alone, alone | pair_space_blank, alone | pair_space_blank, alone, alone, alone, alone | pair_ei_n, alone};
constexpr unsigned char second_high[16] = {
    alone | pair_space_blank, alone, alone | pair_space_blank, alone, alone | pair_a_c | pair_ei_n,
    alone | pair_o_w, alone | pair_a_c | pair_ei_n, alone | pair_o_w, alone, alone, alone, alone, alone, alone,
    alone, alone};

unsigned char first_class(unsigned char byte) { return first_low[byte & 15] & first_high[byte >> 4]; }
unsigned char second_class(unsigned char byte) { return second_low[byte & 15] & second_high[byte >> 4]; }

// Bit i of each mask stands for byte i of the block. Each needs the byte
// before the block, to know where lines start, and the byte after it.
struct block_masks {
    std::uint64_t newline;
    std::uint64_t colon_or_continuation;  // a colon, or a line's first byte that is a space
    std::uint64_t notable_start;          // a line's first byte, beginning a notable line
};

struct bytewise_masks {
    block_masks operator()(const char* block) const
    {
        block_masks masks{};
        for (int i = 0; i < 64; ++i) {
            const auto byte = static_cast<unsigned char>(block[i]);
            const bool starts_line = block[i - 1] == '\n';
            const std::uint64_t bit = std::uint64_t{1} << i;
            masks.newline |= byte == '\n' ? bit : 0;
            masks.colon_or_continuation |= byte == ':' || (byte == ' ' && starts_line) ? bit : 0;
            masks.notable_start |=
                starts_line && starts_notable_line(byte, static_cast<unsigned char>(block[i + 1])) ? bit : 0;
        }
        return masks;
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define ACLSTRIP_AVX2 [[gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")]]

struct avx2_masks {
    ACLSTRIP_AVX2 static __m256i table(const unsigned char (&entries)[16])
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
    }

    ACLSTRIP_AVX2 static __m256i load(const char* at)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }

    ACLSTRIP_AVX2 static __m256i classes(__m256i bytes, __m256i low_table, __m256i high_table)
    {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        return _mm256_and_si256(_mm256_shuffle_epi8(low_table, low), _mm256_shuffle_epi8(high_table, high));
    }

    ACLSTRIP_AVX2 static std::uint64_t bits(__m256i matches)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(matches));
    }

    // The masks of 32 bytes, in the low halves of the words.
    ACLSTRIP_AVX2 static block_masks half_masks(const char* at)
    {
        const __m256i bytes = load(at);
        const __m256i newline = _mm256_set1_epi8('\n');
        const __m256i starts = _mm256_cmpeq_epi8(load(at - 1), newline);
        const __m256i first = classes(bytes, table(first_low), table(first_high));
        const __m256i second = classes(load(at + 1), table(second_low), table(second_high));
        const __m256i notable = _mm256_and_si256(first, second);
        const __m256i continuation = _mm256_and_si256(starts, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
        return {bits(_mm256_cmpeq_epi8(bytes, newline)),
                bits(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(':')), continuation)),
                bits(_mm256_andnot_si256(_mm256_cmpeq_epi8(notable, _mm256_setzero_si256()), starts))};
    }

    ACLSTRIP_AVX2 block_masks operator()(const char* block) const
    {
        const block_masks low = half_masks(block);
        const block_masks high = half_masks(block + 32);
        return {low.newline | high.newline << 32, low.colon_or_continuation | high.colon_or_continuation << 32,
                low.notable_start | high.notable_start << 32};
    }
};
#endif

// a + b + carry_in, with the carry out.
[[gnu::always_inline]] inline std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, unsigned char& carry)
{
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned long long sum = 0;
    carry = _addcarry_u64(carry, a, b, &sum);
    return sum;
#else
    std::uint64_t sum = 0;
    const bool out = __builtin_add_overflow(a, b, &sum);
    const bool on = __builtin_add_overflow(sum, std::uint64_t{carry}, &sum);
    carry = out || on ? 1 : 0;
    return sum;
#endif
}

// Adding a colon's bit, or a continuation line's first bit, to the
// complement of the newline mask carries through the rest of the line into
// the bit of its newline, which the complement lacks; so the newlines that no
// carry reached end lines that have no colon and are no continuation lines.
// Carries go on into the next block with the line.
template <class masks_of>
[[gnu::always_inline]] inline std::uint64_t sort_lines(std::string_view bytes, line_masks* out,
                                                       line_masks_carry& carry, masks_of masks_of_block)
{
    std::uint64_t notable_blocks = 0;
    std::uint32_t newlines = 0;
    auto reached_on = static_cast<unsigned char>(carry.reached);
    const auto sort_block = [&](std::size_t block, const block_masks& masks) {
        const std::uint64_t reached = add_with_carry(~masks.newline, masks.colon_or_continuation, reached_on);
        out[block] = {masks.newline, masks.notable_start, masks.newline & ~reached, newlines};
        newlines += static_cast<std::uint32_t>(std::popcount(masks.newline));
        notable_blocks |= static_cast<std::uint64_t>((out[block].notable_starts | out[block].colonless_ends) != 0)
                          << block;
    };
    const std::size_t whole_blocks = bytes.size() / 64;
    for (std::size_t block = 0; block < whole_blocks; ++block)
        sort_block(block, masks_of_block(bytes.data() + 64 * block));
    if (const std::size_t left = bytes.size() % 64; left != 0) {
        block_masks masks = masks_of_block(bytes.data() + 64 * whole_blocks);
        const std::uint64_t counted = (std::uint64_t{1} << left) - 1;
        masks.newline &= counted;
        masks.colon_or_continuation &= counted;
        masks.notable_start &= counted;
        sort_block(whole_blocks, masks);
    }
    carry.reached = reached_on;
    return notable_blocks;
}

#if defined(__x86_64__) && defined(__GNUC__)
ACLSTRIP_AVX2 std::uint64_t find_line_masks_avx2(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
    return sort_lines(bytes, masks, carry, avx2_masks{});
}

#undef ACLSTRIP_AVX2

using finder = std::uint64_t (*)(std::string_view, line_masks*, line_masks_carry&);
finder choose_finder()
{
    __builtin_cpu_init();  // may run before the library's own constructor
    return __builtin_cpu_supports("avx2") ? find_line_masks_avx2 : find_line_masks_bytewise;
}

const finder best_finder = choose_finder();
#endif

}  // namespace

bool starts_notable_line(unsigned char first, unsigned char second)
{
    return (first_class(first) & second_class(second)) != 0;
}

std::uint64_t find_line_masks_bytewise(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
    return sort_lines(bytes, masks, carry, bytewise_masks{});
}

std::uint64_t find_line_masks(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
#if defined(__x86_64__) && defined(__GNUC__)
    return best_finder(bytes, masks, carry);
#else
    return find_line_masks_bytewise(bytes, masks, carry);
#endif
}

}  // namespace aclstrip
