// SPDX-License-Identifier: ISC
#include "ldif/line_reader.h"

#include "support/memory_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace aclstrip {
namespace {

using testing::lines_read;
using testing::memory_source;
using testing::read_lines;

constexpr std::size_t none = line_reader::no_colon;

TEST(line_reader, hands_out_whole_lines_whatever_the_block_and_read_sizes)
{
    // Colons on either side of the 64-byte blocks the reader scans by, in
    // lines that cross them, and after a line's newline.
    const std::string long_line = std::string(5000, 'x') + ":\n";
    const std::string input = "a\n\nb:c:\n" + std::string(70, 'y') + ":z\n:" + long_line + "no newline:";
    const std::vector<std::string> expected{"a\n", "\n", "b:c:\n", std::string(70, 'y') + ":z\n", ":" + long_line,
                                            "no newline:"};
    const std::vector<std::size_t> colons{none, none, 1, 70, 0, 10};
    for (std::size_t block : {1, 2, 3, 7, 64, 4096, 65536}) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{63}, std::size_t{4096}, SIZE_MAX}) {
            SCOPED_TRACE("block " + std::to_string(block) + " chunk " + std::to_string(chunk));
            memory_source source(input, chunk);
            const lines_read result = read_lines(source, block);
            EXPECT_EQ(result.lines, expected);
            EXPECT_EQ(result.colons, colons);
            EXPECT_EQ(result.last, read_status::end_of_input);
        }
    }
}

// Records where each read was asked to put its bytes.
class alignment_source final : public byte_source {
public:
    explicit alignment_source(std::string_view bytes) : bytes_(bytes) {}

    long read(char* buffer, std::size_t capacity) override
    {
        const long count = bytes_.read(buffer, capacity);
        misaligned_reads += count > 0 && reinterpret_cast<std::uintptr_t>(buffer) % 64 != 0;
        return count;
    }

    int misaligned_reads = 0;

private:
    memory_source bytes_;
};

TEST(line_reader, reads_start_on_a_cache_line)
{
    // Reads into memory a few bytes off a cache line are several times
    // slower; lines of every length leave every remainder before a read.
    std::string input;
    for (std::size_t length = 1; input.size() < 2'000'000; length = length % 300 + 1)
        input += std::string(length, 'v') + "\n";
    alignment_source source(input);
    const lines_read result = read_lines(source, 4096);
    EXPECT_EQ(source.misaligned_reads, 0);
    EXPECT_EQ(result.lines.size(), std::count(input.begin(), input.end(), '\n'));
}

TEST(line_reader, moves_bytes_in_proportion_to_the_input_however_short_the_reads)
{
    // Moving an unfinished line before every read made a long line cost
    // its length at each of its reads. Lines below, at and above the room
    // kept for an unfinished line, read 4000 and 1 bytes at a time.
    struct shape {
        const char* name;
        std::size_t line_length;
        std::size_t lines;
        std::size_t chunk;
    };
    const std::size_t block = line_reader::default_block_size;
    for (const shape& s : {shape{"one long line", 6 * block, 1, 4000}, shape{"long lines", block + 4000, 5, 4000},
                           shape{"lines filling the room", block - 1, 6, 4000},
                           shape{"short lines", 70, 30'000, 4000}, shape{"one byte per read", 3000, 200, 1},
                           shape{"whole reads", block + 1, 4, SIZE_MAX}}) {
        SCOPED_TRACE(s.name);
        std::string input;
        for (std::size_t i = 0; i < s.lines; ++i)
            input += std::string(s.line_length - 1, 'a' + i % 26) + "\n";
        memory_source source(input, s.chunk);
        line_reader reader(source);
        std::string_view line;
        std::size_t lines = 0;
        while (reader.next(line) == read_status::line)
            lines += line.size() == s.line_length && line.back() == '\n';
        EXPECT_EQ(lines, s.lines);
        EXPECT_LE(reader.bytes_moved(), 2 * input.size());
    }
}

TEST(line_reader, lines_longer_than_the_room_before_a_half_arrive_whole)
{
    // A 64-byte block keeps 64 bytes of room: these lines move to a buffer of
    // their own, at every offset from a cache line and with lengths that are
    // multiples of it, and the short lines after them return to the halves.
    std::string input;
    std::vector<std::string> expected;
    for (std::size_t length : {256, 65, 128, 191, 1024, 64, 3, 4096, 130}) {
        expected.push_back(std::string(length - 1, 'l') + "\n");
        expected.push_back("s\n");
        input += expected[expected.size() - 2] + expected.back();
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{100}, SIZE_MAX}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        memory_source source(input, chunk);
        const lines_read result = read_lines(source, 64);
        EXPECT_EQ(result.lines, expected);
        EXPECT_EQ(result.last, read_status::end_of_input);
    }
}

TEST(line_reader, a_long_line_whose_head_is_whole_arrives_in_pieces_in_the_same_memory)
{
    // Lines far longer than a block, each followed by a short one: a value
    // that is only copied, a continuation line, and a line whose colon comes
    // late, which is held whole until its head is.
    const std::size_t block = 4096;
    const std::string value_line = "description: " + std::string(40 * block, 'v') + "\n";
    const std::string continuation = " " + std::string(40 * block, 'c') + "\n";
    const std::string late_colon = std::string(3 * block, 't') + ":" + std::string(40 * block, 'w') + "\n";
    for (const std::string* long_line : {&value_line, &continuation, &late_colon}) {
        const std::string input = *long_line + "cn: x\n";
        for (const std::size_t chunk : {std::size_t{1000}, SIZE_MAX}) {
            SCOPED_TRACE("line of " + std::to_string(long_line->size()) + ", chunk " + std::to_string(chunk));
            memory_source source(input, chunk);
            line_reader reader(source, block);
            std::string_view piece;
            ASSERT_EQ(reader.next(piece), read_status::line);
            std::string line(piece);
            line_head seen;
            EXPECT_TRUE(is_line_head_complete(piece, seen)) << "the first piece holds the head";
            read_status status;
            std::size_t pieces = 0;
            while ((status = reader.next(piece)) == read_status::more_of_line) {
                line.append(piece);
                ++pieces;
            }
            EXPECT_TRUE(line == *long_line);
            EXPECT_GT(pieces, 0u);
            EXPECT_EQ(status, read_status::line);
            EXPECT_EQ(piece, "cn: x\n");
            EXPECT_EQ(reader.next(piece), read_status::end_of_input);
            const std::size_t halves = 4 * block;
            EXPECT_LE(reader.most_bytes_held(), long_line == &late_colon ? halves + 3 * 3 * block : halves);
        }
    }
}

TEST(line_reader, empty_input_has_no_line)
{
    memory_source source("");
    const lines_read result = read_lines(source, 16);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.last, read_status::end_of_input);
}

TEST(line_reader, a_failed_read_is_not_the_end)
{
    // The half line read before the failure is never handed out.
    memory_source source("a\nbcd\nef", 3, 5);
    const lines_read result = read_lines(source, 4);
    EXPECT_EQ(result.lines, std::vector<std::string>{"a\n"});
    EXPECT_EQ(result.last, read_status::read_failure);
}

}  // namespace
}  // namespace aclstrip
