// SPDX-License-Identifier: ISC
// Finds one byte value among 16 bytes at once.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aclstrip {

// Bit i is set when bytes[i] == wanted, for the 16 bytes from `bytes`.
inline std::uint64_t matches16(const char* bytes, char wanted)
{
#if defined(__SSE2__)
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_set1_epi8(wanted))));
#else
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 16; ++i)
        mask |= static_cast<std::uint64_t>(bytes[i] == wanted) << i;
    return mask;
#endif
}

// The number of bits set in a mask of 16 bytes, without the POPCNT
// instruction, which not every processor has.
inline unsigned count16(std::uint64_t mask)
{
    auto bits = static_cast<std::uint32_t>(mask);
    bits = bits - ((bits >> 1) & 0x5555);
    bits = (bits & 0x3333) + ((bits >> 2) & 0x3333);
    bits = (bits + (bits >> 4)) & 0x0F0F;
    return (bits + (bits >> 8)) & 0x1F;
}

// The same for a 64-bit mask.
inline unsigned count64(std::uint64_t mask)
{
    mask = mask - ((mask >> 1) & 0x5555555555555555);
    mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((mask * 0x0101010101010101) >> 56);
}

// Bit i is set when bytes[i] is above 0x7F, for the 16 bytes from `bytes`.
inline std::uint64_t high_bits16(const char* bytes)
{
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))));
#else
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 16; ++i)
        mask |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]) >= 0x80) << i;
    return mask;
#endif
}

}  // namespace aclstrip
