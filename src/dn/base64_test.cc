// SPDX-License-Identifier: ISC
#include "dn/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace aclstrip::dn {
namespace {

// Every value is read alike whether it comes in whole quanta or with white
// space between its characters, which only the careful reading skips.
TEST(decode_base64, quanta_read_as_the_same_text_with_white_space)
{
    std::mt19937 random(26);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=*";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int size = 4 * static_cast<int>(random() % 4) + static_cast<int>(random() % 6 == 0);
        for (int i = 0; i < size; ++i) {
            // Mostly the alphabet, so that many values decode.
            const std::size_t pick = random() % 20 == 0 ? alphabet.size() - 2 + random() % 2 : random() % 64;
            text.push_back(alphabet[pick]);
        }
        if (random() % 2 == 0 && size >= 4)
            text.replace(text.size() - 1 - random() % 2, std::string::npos, random() % 2 == 0 ? "=" : "==");
        std::string spaced = text;
        spaced.insert(random() % (spaced.size() + 1), 1, ' ');
        std::string whole, careful;
        const bool whole_ok = decode_base64(text, whole);
        const bool careful_ok = decode_base64(spaced, careful);
        SCOPED_TRACE(text);
        ASSERT_EQ(whole_ok, careful_ok);
        if (whole_ok) {
            EXPECT_EQ(whole, careful);
        }
    }
}

}  // namespace
}  // namespace aclstrip::dn
