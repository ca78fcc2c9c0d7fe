// SPDX-License-Identifier: ISC
// Sorts lines 64 bytes at a time: one pass over a block gives bit masks of
// its newlines, of its colons and continuation lines' first bytes, and of the
// line starts that begin a notable line; one addition across the block then
// finds the lines without a colon.
#ifndef ACLSTRIP_LINE_MASKS_SHARED
#define ACLSTRIP_LINE_MASKS_SHARED

#include "ldif/line_masks.h"

#include <bit>
#include <cstdint>
#include <vector>

#if defined(__linux__) && defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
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

}  // namespace

bool starts_notable_line(unsigned char first, unsigned char second)
{
    return (first_class(first) & second_class(second)) != 0;
}

}  // namespace aclstrip

#endif  // ACLSTRIP_LINE_MASKS_SHARED

// The vector code is compiled once for each processor family that Highway
// targets (SSSE3 to AVX-512 on x86, NEON and SVE on Arm; elsewhere only its
// one-lane stand-in); each call goes to the best one that the processor
// running it has, chosen once. A call sorts up to 4 KB, so the choice costs
// one indirect call per 4 KB. SVE's fixed-width variants are left out: the
// scalable one serves the same processors.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE_256 | HWY_SVE2_128)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ldif/line_masks.cc"
#include <hwy/foreach_target.h>  // re-includes this file once per target
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace aclstrip {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// Highway's stand-in for processors without vectors holds one byte, which
// cannot look up a table of 16 (x86 before SSSE3, and where Highway has no
// vector target, as on s390x): they take a byte at a time.
using vector_masks = bytewise_masks;
#else
// At most 64 bytes at once, so that whole vectors tile a block on every
// target; vectors are 16, 32 or 64 bytes (SVE's only in powers of two).
using byte_tag = hn::CappedTag<std::uint8_t, 64>;

// Bit i for lane i; lanes from 64 on do not occur.
template <class mask>
HWY_INLINE std::uint64_t bits_of(byte_tag tag, mask lanes)
{
    std::uint8_t bytes[8] = {};
    hn::StoreMaskBits(tag, lanes, bytes);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bits |= std::uint64_t{bytes[i]} << (8 * i);
    return bits;
}

struct vector_masks {
    // The classes of each byte, looked up in two 16-entry tables by its low
    // and its high four bits.
    template <class vector>
    HWY_INLINE static vector classes(vector bytes, vector low_table, vector high_table)
    {
        const byte_tag tag;
        const vector low = hn::And(bytes, hn::Set(tag, std::uint8_t{0x0F}));
        const vector high = hn::ShiftRight<4>(bytes);
        return hn::And(hn::TableLookupBytes(low_table, low), hn::TableLookupBytes(high_table, high));
    }

    HWY_INLINE block_masks operator()(const char* block) const
    {
        const byte_tag tag;
        const auto load = [tag](const char* at) { return hn::LoadU(tag, reinterpret_cast<const std::uint8_t*>(at)); };
        const auto first_low_table = hn::LoadDup128(tag, first_low);
        const auto first_high_table = hn::LoadDup128(tag, first_high);
        const auto second_low_table = hn::LoadDup128(tag, second_low);
        const auto second_high_table = hn::LoadDup128(tag, second_high);
        const auto newline = hn::Set(tag, std::uint8_t{'\n'});
        block_masks masks{};
        const std::size_t lanes = hn::Lanes(tag);
        for (std::size_t at = 0; at < 64; at += lanes) {
            const auto bytes = load(block + at);
            const auto starts = hn::Eq(load(block + at - 1), newline);
            const auto first = classes(bytes, first_low_table, first_high_table);
            const auto second = classes(load(block + at + 1), second_low_table, second_high_table);
            const auto notable = hn::And(starts, hn::Ne(hn::And(first, second), hn::Zero(tag)));
            const auto continuation = hn::And(starts, hn::Eq(bytes, hn::Set(tag, std::uint8_t{' '})));
            const auto colon_or_continuation = hn::Or(hn::Eq(bytes, hn::Set(tag, std::uint8_t{':'})), continuation);
            masks.newline |= bits_of(tag, hn::Eq(bytes, newline)) << at;
            masks.colon_or_continuation |= bits_of(tag, colon_or_continuation) << at;
            masks.notable_start |= bits_of(tag, notable) << at;
        }
        return masks;
    }
};
#endif

// a + b + carry_in, with the carry out.
HWY_INLINE std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, unsigned char& carry)
{
    std::uint64_t sum = 0;
    const bool out = __builtin_add_overflow(a, b, &sum);
    const bool on = __builtin_add_overflow(sum, std::uint64_t{carry}, &sum);
    carry = out || on ? 1 : 0;
    return sum;
}

// Adding a colon's bit, or a continuation line's first bit, to the
// complement of the newline mask carries through the rest of the line into
// the bit of its newline, which the complement lacks; so the newlines that no
// carry reached end lines that have no colon and are no continuation lines.
// Carries go on into the next block with the line.
template <class masks_of>
HWY_INLINE std::uint64_t sort_lines(std::string_view bytes, line_masks* out, line_masks_carry& carry,
                                    masks_of masks_of_block)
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

}  // namespace

std::uint64_t find_line_masks_vector(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
    return sort_lines(bytes, masks, carry, vector_masks{});
}

// The reference; only the copy for the baseline target is used.
std::uint64_t find_line_masks_by_byte(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
    return sort_lines(bytes, masks, carry, bytewise_masks{});
}

}  // namespace HWY_NAMESPACE
}  // namespace aclstrip
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace aclstrip {
namespace {

// Whether this processor runs the code compiled for a Highway target: the
// same tests as Highway's own run-time library makes, which is not linked,
// as loading it costs several milliseconds of every run.
bool runs(std::int64_t target)
{
#if HWY_ARCH_X86
    __builtin_cpu_init();  // may run before libgcc's own constructor
    const bool ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    // Every processor with AVX2 has F16C too, which not every compiler can
    // ask about.
    const bool avx2 = sse4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    switch (target) {
    case HWY_AVX3: return avx3;
    case HWY_AVX2: return avx2;
    case HWY_SSE4: return sse4;
    case HWY_SSSE3: return ssse3;
    default: return target == HWY_SCALAR || target == HWY_EMU128;
    }
#elif HWY_ARCH_ARM_A64 && defined(__linux__)
    const unsigned long hwcap = getauxval(AT_HWCAP);
    const unsigned long hwcap2 = getauxval(AT_HWCAP2);
    switch (target) {
    case HWY_SVE2: return (hwcap2 & HWCAP2_SVE2) != 0 && (hwcap2 & HWCAP2_SVEAES) != 0;
    case HWY_SVE: return (hwcap & HWCAP_SVE) != 0;
    // Every 64-bit Arm processor has NEON; Highway compiles it allowing the
    // crypto extension, but nothing here uses it.
    default: return target == HWY_NEON || target == HWY_SCALAR || target == HWY_EMU128;
    }
#else
    return target == HWY_STATIC_TARGET;
#endif
}

// Every target compiled here, best first.
#define ACLSTRIP_FINDER(name) line_masks_finder{#name, &N_##name::find_line_masks_vector}
#define ACLSTRIP_TARGET(name) {ACLSTRIP_FINDER(name), HWY_##name}
struct compiled_finder {
    line_masks_finder finder;
    std::int64_t target;
};
constexpr compiled_finder compiled_finders[] = {
#if HWY_TARGETS & HWY_AVX3
    ACLSTRIP_TARGET(AVX3),
#endif
#if HWY_TARGETS & HWY_AVX2
    ACLSTRIP_TARGET(AVX2),
#endif
#if HWY_TARGETS & HWY_SSE4
    ACLSTRIP_TARGET(SSE4),
#endif
#if HWY_TARGETS & HWY_SSSE3
    ACLSTRIP_TARGET(SSSE3),
#endif
#if HWY_TARGETS & HWY_SVE2
    ACLSTRIP_TARGET(SVE2),
#endif
#if HWY_TARGETS & HWY_SVE
    ACLSTRIP_TARGET(SVE),
#endif
#if HWY_TARGETS & HWY_NEON
    ACLSTRIP_TARGET(NEON),
#endif
#if HWY_TARGETS & HWY_EMU128
    ACLSTRIP_TARGET(EMU128),
#endif
#if HWY_TARGETS & HWY_SCALAR
    ACLSTRIP_TARGET(SCALAR),
#endif
};
#undef ACLSTRIP_TARGET
#undef ACLSTRIP_FINDER

}  // namespace

std::vector<line_masks_finder> usable_line_masks_finders()
{
    std::vector<line_masks_finder> usable;
    for (const compiled_finder& compiled : compiled_finders) {
        if (runs(compiled.target))
            usable.push_back(compiled.finder);
    }
    return usable;
}

namespace {

line_masks_finder::function choose_finder()
{
    const std::vector<line_masks_finder> usable = usable_line_masks_finders();
    return usable.empty() ? find_line_masks_bytewise : usable.front().find;
}

const line_masks_finder::function best_finder = choose_finder();

}  // namespace

std::uint64_t find_line_masks_bytewise(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
    return HWY_STATIC_DISPATCH(find_line_masks_by_byte)(bytes, masks, carry);
}

std::uint64_t find_line_masks(std::string_view bytes, line_masks* masks, line_masks_carry& carry)
{
    return best_finder(bytes, masks, carry);
}

}  // namespace aclstrip
#endif  // HWY_ONCE
