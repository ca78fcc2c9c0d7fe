// SPDX-License-Identifier: ISC
#include "simd/byte_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace aclstrip {
namespace {

// The vector helpers against the same questions asked a byte at a time, on
// bytes from the whole range; the lanes' order in the words differs between
// little- and big-endian processors, which these tests run on.
TEST(byte_match, agrees_with_the_bytes_one_at_a_time)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<int> few_bytes(0, 3);
    const std::string often = ":,A\x80";
    for (int round = 0; round < 2000; ++round) {
        char bytes[16];
        for (char& byte : bytes) {
            byte = round % 2 == 0 ? static_cast<char>(any_byte(random))
                                  : often[static_cast<std::size_t>(few_bytes(random))];
        }
        const bytes16 loaded = load16(bytes);
        std::uint64_t colons = 0;
        std::uint64_t high = 0;
        std::uint64_t letters = 0;
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        std::size_t sum = 0;
        for (unsigned i = 0; i < 16; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            colons |= std::uint64_t{byte == ':'} << i;
            high |= std::uint64_t{byte >= 0x80} << i;
            letters |= std::uint64_t{byte >= 'A' && byte <= 'Z'} << i;
            before |= std::uint64_t{i > 0 && bytes[i - 1] == ':'} << i;
            after |= std::uint64_t{i < 15 && bytes[i + 1] == ':'} << i;
            sum += byte;
        }
        const bytes16 colon_lanes = as_bytes16(loaded == splat16(':'));
        EXPECT_EQ(matches16(bytes, ':'), colons);
        EXPECT_EQ(any_above_ascii16(loaded), high != 0);
        EXPECT_EQ(bits16(within16(loaded, 'A', 'Z')), letters);
        EXPECT_EQ(bits16(lanes_before16(colon_lanes)), before);
        EXPECT_EQ(bits16(lanes_after16(colon_lanes)), after);
        EXPECT_EQ(sum16(loaded), sum);
        char stored[16];
        store16(stored, loaded);
        EXPECT_EQ(std::string(stored, 16), std::string(bytes, 16));
    }
}

}  // namespace
}  // namespace aclstrip
