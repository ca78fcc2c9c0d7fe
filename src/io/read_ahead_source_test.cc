// SPDX-License-Identifier: ISC
#include "io/read_ahead_source.h"

#include "support/memory_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace aclstrip {
namespace {

using testing::lines_read;
using testing::memory_source;
using testing::read_lines;

// A memory source that counts the reads made on another thread than the one
// that made it, and holds some reads up a little, so that the reader catches
// up with the source as well as the other way round.
class noting_source final : public byte_source {
public:
    noting_source(std::string_view bytes, std::size_t chunk, std::size_t fail_at)
        : bytes_(bytes, chunk, fail_at), maker_(std::this_thread::get_id())
    {
    }

    long read(char* buffer, std::size_t capacity) override
    {
        if (std::this_thread::get_id() != maker_)
            reads_elsewhere.fetch_add(1);
        if (++reads_ % 3 == 0)
            std::this_thread::yield();
        return bytes_.read(buffer, capacity);
    }

    static inline std::atomic<int> reads_elsewhere{0};

private:
    memory_source bytes_;
    std::thread::id maker_;
    int reads_ = 0;
};

// Lines of every length up to several blocks, so that unfinished lines are
// short, fill the room before a half, and outgrow it.
std::string mixed_lines(std::size_t block_size)
{
    std::string input;
    for (std::size_t i = 0; input.size() < 12 * block_size + 5000; ++i) {
        const std::size_t length = i % 17 == 0 ? (i * 7919) % (3 * block_size) : (i * 31) % 200;
        input += std::string(length, static_cast<char>('a' + i % 26)) + "\n";
    }
    return input + "last line without a newline";
}

TEST(read_ahead_source, hands_the_reader_what_the_source_holds_reading_ahead_on_another_thread)
{
    for (const std::size_t block : {std::size_t{64}, std::size_t{4096}, line_reader::default_block_size}) {
        const std::string input = mixed_lines(block);
        for (const std::size_t chunk : {std::size_t{SIZE_MAX}, std::size_t{4000}, std::size_t{7}}) {
            if (chunk == 7 && block == line_reader::default_block_size)
                continue;  // millions of reads, and nothing the other cases do not show
            for (const std::size_t fail_at : {SIZE_MAX, input.size() / 2}) {
                SCOPED_TRACE("block " + std::to_string(block) + " chunk " + std::to_string(chunk) + " fail at " +
                             std::to_string(fail_at));
                memory_source plain(input, chunk, fail_at);
                const lines_read expected = read_lines(plain, block);
                noting_source::reads_elsewhere = 0;
                read_ahead_source ahead(std::make_unique<noting_source>(input, chunk, fail_at));
                ASSERT_TRUE(ahead.threaded());
                const lines_read result = read_lines(ahead, block);
                EXPECT_EQ(result.lines, expected.lines);
                EXPECT_EQ(result.last, expected.last);
                EXPECT_EQ(result.last, fail_at == SIZE_MAX ? read_status::end_of_input : read_status::read_failure);
                EXPECT_GT(noting_source::reads_elsewhere, 0);
            }
        }
    }
}

TEST(read_ahead_source, a_reader_that_stops_early_waits_for_the_read_ahead)
{
    // The reader's buffer must outlive the read the thread is making into
    // it, and the source may then be dropped at once.
    const std::string input = mixed_lines(4096);
    for (int stop_after = 0; stop_after < 50; stop_after += 7) {
        read_ahead_source ahead(std::make_unique<noting_source>(input, SIZE_MAX, SIZE_MAX));
        line_reader reader(ahead, 4096);
        std::string_view line;
        for (int i = 0; i < stop_after; ++i)
            ASSERT_EQ(reader.next(line), read_status::line);
    }
}

}  // namespace
}  // namespace aclstrip
