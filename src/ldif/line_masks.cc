// SPDX-License-Identifier: ISC
// Sorts lines 64 bytes at a time: one pass over a block gives bit masks of
// its newlines, of its colons and continuation lines' first bytes, and of the
// line starts that begin a notable line; one addition across the block then
// finds the lines without a colon.
#ifndef ACLSTRIP_LINE_MASKS_SHARED
#define ACLSTRIP_LINE_MASKS_SHARED

#include "ldif/line_masks.h"
#include "simd/byte_match.h"
#include "simd/cpu_features.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace aclstrip {
namespace {

// Bit i of each mask stands for byte i of the block. Each needs the byte
// before the block, to know where lines start, and the byte after it.
struct block_masks {
    std::uint64_t newline;
    std::uint64_t colon_or_continuation;  // a colon, or a line's first byte that is a space
    std::uint64_t notable_start;          // a line's first byte, beginning a notable line
};

struct bytewise_masks {
    const line_start_tables& starts;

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
                starts_line && is_notable_start(starts, byte, static_cast<unsigned char>(block[i + 1])) ? bit : 0;
        }
        return masks;
    }
};

}  // namespace
}  // namespace aclstrip

#endif  // ACLSTRIP_LINE_MASKS_SHARED

// The vector code is compiled once for each processor family that Highway
// targets (SSSE3 to AVX-512 on x86, NEON and SVE on Arm, NEON on 32-bit
// Arm, POWER8; elsewhere only its one-lane stand-in); each call goes to the
// best one that the processor running it has, chosen at the first call. A
// call sorts up to 4 KB, so the choice costs one indirect call per 4 KB.
// SVE's fixed-width variants are left out: the scalable one serves the same
// processors.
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

    // The tables are loaded once per call of find_line_masks, not per
    // block, and handed in as arguments, since SVE's vectors cannot be
    // members.
    template <class vector>
    HWY_INLINE block_masks operator()(const char* block, vector first_low_table, vector first_high_table,
                                      vector second_low_table, vector second_high_table) const
    {
        const byte_tag tag;
        const auto load = [tag](const char* at) { return hn::LoadU(tag, reinterpret_cast<const std::uint8_t*>(at)); };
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
template <class masks_of, class... tables>
HWY_INLINE std::uint64_t sort_lines(std::string_view bytes, line_masks* out, line_masks_carry& carry,
                                    masks_of masks_of_block, tables... tables_of_block)
{
    std::uint64_t notable_blocks = 0;
    std::uint32_t newlines = 0;
    auto reached_on = static_cast<unsigned char>(carry.reached);
    const auto sort_block = [&](std::size_t block, const block_masks& masks) {
        const std::uint64_t reached = add_with_carry(~masks.newline, masks.colon_or_continuation, reached_on);
        out[block] = {masks.newline, masks.notable_start, masks.newline & ~reached, newlines};
        newlines += count64(masks.newline);
        notable_blocks |= static_cast<std::uint64_t>((out[block].notable_starts | out[block].colonless_ends) != 0)
                          << block;
    };
    const std::size_t whole_blocks = bytes.size() / 64;
    for (std::size_t block = 0; block < whole_blocks; ++block)
        sort_block(block, masks_of_block(bytes.data() + 64 * block, tables_of_block...));
    if (const std::size_t left = bytes.size() % 64; left != 0) {
        block_masks masks = masks_of_block(bytes.data() + 64 * whole_blocks, tables_of_block...);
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

std::uint64_t find_line_masks_vector(std::string_view bytes, line_masks* masks, line_masks_carry& carry,
                                     const line_start_tables& starts)
{
#if HWY_TARGET == HWY_SCALAR
    return sort_lines(bytes, masks, carry, vector_masks{starts});
#else
    const byte_tag tag;
    return sort_lines(bytes, masks, carry, vector_masks{}, hn::LoadDup128(tag, starts.first_low),
                      hn::LoadDup128(tag, starts.first_high), hn::LoadDup128(tag, starts.second_low),
                      hn::LoadDup128(tag, starts.second_high));
#endif
}

// What this target's code is compiled to use, and which target it is, for
// the choice at run time.
#ifdef HWY_TARGET_STR
constexpr std::string_view target_features = HWY_TARGET_STR;
#else
constexpr std::string_view target_features = "";
#endif
constexpr std::int64_t compiled_target = HWY_TARGET;

#if HWY_TARGET == HWY_STATIC_TARGET
// The reference, compiled once, for the processor the build is for.
std::uint64_t find_line_masks_by_byte(std::string_view bytes, line_masks* masks, line_masks_carry& carry,
                                      const line_start_tables& starts)
{
    return sort_lines(bytes, masks, carry, bytewise_masks{starts});
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace aclstrip
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace aclstrip {
namespace {

// Highway's own list of the targets that its dynamic dispatch knows for this
// processor family (Highway 1.0's HWY_CHOOSE_TARGET_LIST, which its
// HWY_EXPORT tables are made of), best first, with null for a target not
// compiled here; the fallback (its one-lane stand-in or the build's own
// target) comes after. Highway's run-time library, which would make the
// choice, is not linked: loading it calibrates a timer for milliseconds.
// So the choice is made here, from what the compiler was allowed to use for
// each target (its target attribute) and what this processor has.
#ifdef HWY_CHOOSE_TARGET_LIST
constexpr line_masks_finder::function finders_by_rank[] = {HWY_CHOOSE_TARGET_LIST(find_line_masks_vector)};
constexpr const std::string_view* features_by_rank[] = {HWY_CHOOSE_TARGET_LIST(target_features)};
constexpr const std::int64_t* targets_by_rank[] = {HWY_CHOOSE_TARGET_LIST(compiled_target)};
#else
// Highway knows no dynamic targets here (s390x, for one).
constexpr line_masks_finder::function finders_by_rank[] = {nullptr};
constexpr const std::string_view* features_by_rank[] = {nullptr};
constexpr const std::int64_t* targets_by_rank[] = {nullptr};
#endif
constexpr line_masks_finder::function fallback_finder = HWY_CHOOSE_FALLBACK(find_line_masks_vector);
constexpr std::int64_t fallback_target = *HWY_CHOOSE_FALLBACK(compiled_target);
constexpr std::string_view fallback_features = *HWY_CHOOSE_FALLBACK(target_features);

// Every target compiled is in the list or is the fallback, where the list
// says it belongs: a target compiled but never chosen cannot go unnoticed.
constexpr bool every_compiled_target_is_listed()
{
    std::int64_t listed = fallback_target;
    for (const std::int64_t* target : targets_by_rank)
        listed |= target != nullptr ? *target : 0;
    return listed == HWY_TARGETS;
}
static_assert(every_compiled_target_is_listed(), "a target compiled here is missing from the list chosen from");
// The fallback runs wherever the build does, as in Highway's own dispatch:
// a target that needs no feature, or the build's own baseline target. On
// 64-bit Arm, Debian's Highway 1.0 has no one-lane target, so the fallback
// is the baseline NEON target, whose attribute adds "+crypto"; the line
// masks use no cryptographic instruction, and a processor without them runs
// that code as Highway would.
static_assert(fallback_features.empty() || fallback_target == HWY_STATIC_TARGET,
              "the fallback must run on every processor of the build's family");

line_masks_finder::function choose_finder()
{
    for (std::size_t rank = 0; rank < std::size(finders_by_rank); ++rank)
        if (finders_by_rank[rank] != nullptr && has_cpu_features(*features_by_rank[rank]))
            return finders_by_rank[rank];
    return fallback_finder;
}

}  // namespace

std::vector<line_masks_finder> compiled_line_masks_finders()
{
    std::vector<line_masks_finder> compiled;
    for (std::size_t rank = 0; rank < std::size(finders_by_rank); ++rank)
        if (finders_by_rank[rank] != nullptr)
            compiled.push_back({hwy::TargetName(*targets_by_rank[rank]), *features_by_rank[rank], finders_by_rank[rank]});
    compiled.push_back({hwy::TargetName(fallback_target), fallback_features, fallback_finder});
    return compiled;
}

bool runs_here(const line_masks_finder& finder)
{
    return finder.find == fallback_finder || has_cpu_features(finder.features);
}

std::uint64_t find_line_masks_bytewise(std::string_view bytes, line_masks* masks, line_masks_carry& carry,
                                       const line_start_tables& starts)
{
    return HWY_STATIC_DISPATCH(find_line_masks_by_byte)(bytes, masks, carry, starts);
}

std::uint64_t find_line_masks(std::string_view bytes, line_masks* masks, line_masks_carry& carry,
                              const line_start_tables& starts)
{
    // Chosen at the first call, not before main, and allocating nothing.
    static const line_masks_finder::function best = choose_finder();
    return best(bytes, masks, carry, starts);
}

}  // namespace aclstrip
#endif  // HWY_ONCE
