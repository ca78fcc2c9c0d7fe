// SPDX-License-Identifier: ISC
#include "ldif/line_masks.h"
#include "simd/cpu_features.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace aclstrip {
namespace {

// More types than the tables have bits for groups of them, some with the
// same second byte, one beginning with a digit and one with a hyphen.
constexpr std::string_view test_types[] = {"aclentry", "entryowner", "inheritoncreate", "ownersource", "abc",
                                           "z9", "4-x", "pw", "mx", "x-"};
constexpr line_start_tables test_starts = make_line_start_tables(test_types);

bool is_either_case(unsigned char byte, char lower)
{
    return byte == static_cast<unsigned char>(lower) || (lower >= 'a' && lower <= 'z' && byte == lower - 'a' + 'A');
}

// Every start that can make a line matter must be marked; the common
// ordinary starts must not, or every such line is visited.
TEST(line_masks, marks_every_line_start_that_can_matter)
{
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const auto f = static_cast<unsigned char>(first);
            const auto s = static_cast<unsigned char>(second);
            bool may_matter = f == '\n' || f == '#' || f == '\t' || (f == ' ' && (s == ' ' || s == '\t' || s == '\n'));
            for (const std::string_view type : test_types)
                may_matter = may_matter || (is_either_case(f, type[0]) && is_either_case(s, type[1]));
            if (may_matter) {
                EXPECT_TRUE(is_notable_start(test_starts, f, s)) << first << " " << second;
            }
        }
    }
    for (const char* ordinary : {"ob", "cn", "de", "sn", "ma", "te", "dn", " x", " :", "aa", "eo", "Ob", "OC"}) {
        const auto first = static_cast<unsigned char>(ordinary[0]);
        const auto second = static_cast<unsigned char>(ordinary[1]);
        EXPECT_FALSE(is_notable_start(grammar_line_starts, first, second)) << ordinary;
    }
}

// The masks written the plain way, a line at a time, from a line's start.
std::vector<line_masks> plain_masks(const std::string& bytes, std::size_t size)
{
    std::vector<line_masks> masks((size + 63) / 64, line_masks{});
    std::uint32_t newlines = 0;
    for (std::size_t block = 0; block < masks.size(); ++block) {
        masks[block].newlines_before = newlines;
        for (std::size_t i = 64 * block; i < std::min(size, 64 * block + 64); ++i)
            newlines += bytes[i] == '\n';
    }
    std::size_t start = 0;
    while (start < size) {
        const std::uint64_t start_bit = std::uint64_t{1} << (start % 64);
        if (is_notable_start(test_starts, static_cast<unsigned char>(bytes[start]), static_cast<unsigned char>(bytes[start + 1])))
            masks[start / 64].notable_starts |= start_bit;
        const std::size_t newline = bytes.find('\n', start);
        if (newline >= size)
            break;
        const std::string_view line(bytes.data() + start, newline - start);
        masks[newline / 64].newlines |= std::uint64_t{1} << (newline % 64);
        if (line.find(':') == std::string_view::npos && bytes[start] != ' ')
            masks[newline / 64].colonless_ends |= std::uint64_t{1} << (newline % 64);
        start = newline + 1;
    }
    return masks;
}

void expect_same(const std::vector<line_masks>& got, const std::vector<line_masks>& expected,
                 bool counts_too = true)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        EXPECT_EQ(got[k].newlines, expected[k].newlines);
        EXPECT_EQ(got[k].notable_starts, expected[k].notable_starts);
        EXPECT_EQ(got[k].colonless_ends, expected[k].colonless_ends);
        if (counts_too) {
            EXPECT_EQ(got[k].newlines_before, expected[k].newlines_before);
        }
    }
}

// Bytes from an alphabet rich in what the masks look for, with lines long
// enough to cross blocks and colons on either side of block edges.
std::string random_bytes(std::mt19937& random, std::size_t size)
{
    static const std::string alphabet = "\n\n\n:: \t#aAcCeEnNoOwWiIzZ9-4pPmMx\x80\r";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> run(0, 3);
    std::string bytes;
    while (bytes.size() < size) {
        const char c = alphabet[pick(random)];
        bytes.append(c == 'x' ? 1 + 40 * static_cast<std::size_t>(run(random)) : 1, c);
    }
    bytes.resize(size);
    return bytes;
}

void agree_with_the_lines_read_one_at_a_time(line_masks_finder::function find)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> sizes(1, line_masks_max_bytes);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = sizes(random);
        // The bytes after `size` may be loaded, so they are there, and random.
        const std::string bytes = random_bytes(random, size + line_masks_overread);
        const std::string after_newline = "\n" + bytes;
        const std::vector<line_masks> expected = plain_masks(bytes, size);
        std::vector<line_masks> got(expected.size());
        line_masks_carry carry;
        const std::string_view sorted(after_newline.data() + 1, size);
        const std::uint64_t notable_blocks = find(sorted, got.data(), carry, test_starts);
        expect_same(got, expected);
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(notable_blocks >> k & 1, (expected[k].notable_starts | expected[k].colonless_ends) != 0);
    }
}

// Sorting a buffer in pieces of whole blocks, handing the carry on, gives
// the masks that sorting it at once gives (the counts start again with each
// piece).
void carry_on_from_one_piece_to_the_next(line_masks_finder::function find)
{
    std::mt19937 random(11);
    for (int round = 0; round < 100; ++round) {
        const std::string bytes = random_bytes(random, 3 * line_masks_max_bytes + line_masks_overread);
        const std::string after_newline = "\n" + bytes;
        const std::size_t size = 3 * line_masks_max_bytes - 17;
        const std::vector<line_masks> expected = plain_masks(bytes, size);
        std::vector<line_masks> got(expected.size());
        line_masks_carry carry;
        for (std::size_t at = 0; at < size; at += line_masks_max_bytes) {
            const std::size_t length = std::min(line_masks_max_bytes, size - at);
            find(std::string_view(after_newline.data() + 1 + at, length), got.data() + at / 64, carry, test_starts);
        }
        expect_same(got, expected, false);
    }
}

std::vector<line_masks_finder> finders_that_run_here()
{
    std::vector<line_masks_finder> running;
    for (const line_masks_finder& finder : compiled_line_masks_finders())
        if (runs_here(finder))
            running.push_back(finder);
    return running;
}

TEST(line_masks, agree_with_the_lines_read_one_at_a_time)
{
    std::vector<line_masks_finder> finders = finders_that_run_here();
    finders.push_back({"chosen", "", find_line_masks});
    finders.push_back({"bytewise", "", find_line_masks_bytewise});
    for (const line_masks_finder& finder : finders) {
        SCOPED_TRACE(finder.target);
        agree_with_the_lines_read_one_at_a_time(finder.find);
    }
}

TEST(line_masks, carry_on_from_one_piece_to_the_next)
{
    for (const line_masks_finder& finder : finders_that_run_here()) {
        SCOPED_TRACE(finder.target);
        carry_on_from_one_piece_to_the_next(finder.find);
    }
}

// A target whose features are unknown here would be compiled and never
// run: each must be known, and the last (the fallback) must run here.
TEST(line_masks, every_compiled_target_can_be_chosen)
{
    const std::vector<line_masks_finder> compiled = compiled_line_masks_finders();
    ASSERT_FALSE(compiled.empty());
    for (const line_masks_finder& finder : compiled) {
        SCOPED_TRACE(finder.target);
        std::string_view features = finder.features;
        while (!features.empty()) {
            const std::size_t comma = features.find(',');
            EXPECT_TRUE(has_cpu_feature(features.substr(0, comma)).has_value()) << features.substr(0, comma);
            features.remove_prefix(comma == std::string_view::npos ? features.size() : comma + 1);
        }
    }
    EXPECT_TRUE(runs_here(compiled.back()));
    const std::vector<line_masks_finder> running = finders_that_run_here();
    ASSERT_FALSE(running.empty());
    std::cout << "line masks: " << running.front().target << " of";
    for (const line_masks_finder& finder : compiled)
        std::cout << " " << finder.target;
    std::cout << "\n";
}

}  // namespace
}  // namespace aclstrip
