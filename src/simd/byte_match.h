// SPDX-License-Identifier: ISC
// Looks at 16 bytes at once, in the compiler's portable vectors: it maps
// them to the processor's own (SSE2 on x86-64, NEON on Arm) and to ordinary
// words where there are none. These helpers run once per line or per DN
// part, too often and too briefly to choose code at run time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace aclstrip {

using bytes16 = unsigned char __attribute__((vector_size(16)));
using signed_bytes16 = signed char __attribute__((vector_size(16)));

inline bytes16 load16(const char* at)
{
    bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

inline void store16(char* to, bytes16 bytes) { std::memcpy(to, &bytes, sizeof bytes); }

inline bytes16 splat16(unsigned char byte) { return bytes16{} + byte; }

// A comparison's lanes (all ones where it holds, all zeros elsewhere) as
// bytes.
template <class lanes>
inline bytes16 as_bytes16(lanes compared)
{
    return std::bit_cast<bytes16>(compared);
}

// Lanes from `low` to `high`, unsigned.
inline bytes16 within16(bytes16 bytes, unsigned char low, unsigned char high)
{
    return as_bytes16(bytes - splat16(low) <= splat16(static_cast<unsigned char>(high - low)));
}

// Lanes from 0x80 on.
inline bytes16 above_ascii16(bytes16 bytes) { return as_bytes16(std::bit_cast<signed_bytes16>(bytes) < 0); }

// Lane i holds lane i - 1 of `lanes`; lane 0 is zero.
inline bytes16 lanes_before16(bytes16 lanes)
{
    return __builtin_shufflevector(bytes16{}, lanes, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
}

// Lane i holds lane i + 1 of `lanes`; lane 15 is zero.
inline bytes16 lanes_after16(bytes16 lanes)
{
    return __builtin_shufflevector(lanes, bytes16{}, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
}

// Bit i is set when lane i is all ones, for lanes that are all ones or all
// zeros. The compiler's vectors have no such operation: each half's lanes
// keep a different bit, and one multiplication adds them up into its top
// byte. x86 has one instruction for it, which the compiler offers as a
// builtin; the multiplications cost about 3% of a whole run there, where
// every line's first colon is looked for this way.
inline std::uint64_t bits16(bytes16 lanes)
{
#if defined(__SSE2__)
    using char16 = char __attribute__((vector_size(16)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(std::bit_cast<char16>(lanes)));
#else
    constexpr std::uint64_t lane_bits =
        std::endian::native == std::endian::little ? 0x8040201008040201 : 0x0102040810204080;
    constexpr std::uint64_t add_up = 0x0101010101010101;
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return ((halves[0] & lane_bits) * add_up) >> 56 | ((halves[1] & lane_bits) * add_up) >> 56 << 8;
#endif
}

// Whether any lane has its top bit set.
inline bool any_above_ascii16(bytes16 bytes)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &bytes, sizeof halves);
    return ((halves[0] | halves[1]) & 0x8080808080808080) != 0;
}

// The sum of the lanes, which may each hold up to 255.
inline std::size_t sum16(bytes16 lanes)
{
    constexpr std::uint64_t even = 0x00FF00FF00FF00FF;
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    // Pairs of lanes in 16 bits (up to 510), the halves added (up to 1020),
    // then the four sums added up in the top 16 bits (up to 4080).
    const std::uint64_t pairs =
        (halves[0] & even) + (halves[0] >> 8 & even) + (halves[1] & even) + (halves[1] >> 8 & even);
    return static_cast<std::size_t>((pairs * 0x0001000100010001) >> 48);
}

// Bit i is set when bytes[i] == wanted, for the 16 bytes from `bytes`.
inline std::uint64_t matches16(const char* bytes, char wanted)
{
    return bits16(as_bytes16(load16(bytes) == splat16(static_cast<unsigned char>(wanted))));
}

// The number of bits set in a 64-bit mask in a few inline instructions.
// std::popcount is a call into the compiler's support library wherever the
// build's target lacks the POPCNT instruction, as x86-64's baseline does.
inline unsigned count64(std::uint64_t mask)
{
    mask = mask - ((mask >> 1) & 0x5555555555555555);
    mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((mask * 0x0101010101010101) >> 56);
}

}  // namespace aclstrip
