// SPDX-License-Identifier: ISC
#include "filter/claimed_types.h"
#include "filter/filter.h"

#include "support/reference_filter.h"
#include "support/memory_io.h"
#include "support/random_export.h"

#include <gtest/gtest.h>

#include <cctype>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace aclstrip {
namespace {

using testing::memory_source;
using testing::string_sink;

struct filtered {
    run_outcome outcome;
    std::string out;
};

filtered filter(std::string_view input, std::uint64_t lines_before = 0, std::size_t fail_at = SIZE_MAX,
                bool sink_fails = false)
{
    filter_state state;
    state.line_number = lines_before;
    memory_source source(input, 7, fail_at);
    line_reader reader(source, 16);
    string_sink sink;
    sink.fail = sink_fails;
    output_writer output(sink);
    const run_outcome outcome = run_filter(reader, output, state);
    return {outcome, sink.text};
}

TEST(entry_stream, line_numbers_go_past_two_to_the_thirty_first)
{
    const filtered result = filter("dn: a\nno colon\n", (std::uint64_t{1} << 31) - 1);
    EXPECT_EQ(result.outcome.what, run_outcome::kind::unfit);
    EXPECT_EQ(result.outcome.line_number, (std::uint64_t{1} << 31) + 1);
    EXPECT_EQ(result.out, "dn: a\n");
}

TEST(entry_stream, a_read_failure_stops_the_run_after_the_lines_before_it)
{
    const filtered result = filter("dn: a\nb: c\nd: e\n", 0, 12);
    EXPECT_EQ(result.outcome.what, run_outcome::kind::read_failure);
    EXPECT_EQ(result.out, "dn: a\nb: c\n");
}

TEST(entry_stream, a_failed_write_stops_the_run)
{
    const filtered result = filter("dn: a\nb: c\nd: e\n\ndn: f\n", 0, SIZE_MAX, true);
    EXPECT_EQ(result.outcome.what, run_outcome::kind::write_failure);
    EXPECT_LT(result.outcome.line_number, 5u);
}

// A dn line and the continuation lines of its DN are held whole anyway:
// one that a failed read cuts short is not written at all, wherever the
// read fails inside it; one read to its end is written as read. A line that
// is only copied goes out piece by piece as it arrives.
TEST(entry_stream, a_held_line_is_written_whole_or_not_at_all)
{
    const std::string dn = "dn: cn=" + std::string(100, 'x') + "\r\n";
    const std::string folded = " " + std::string(100, 'y') + "\r\n";
    const std::string before = "dn: a\n\n";
    const std::string input = before + dn + folded + "cn: b\n";
    for (std::size_t fail_at = before.size() + 1; fail_at < input.size(); ++fail_at) {
        SCOPED_TRACE("read fails at " + std::to_string(fail_at));
        const filtered result = filter(input, 0, fail_at);
        EXPECT_EQ(result.outcome.what, run_outcome::kind::read_failure);
        const std::size_t whole_lines = fail_at >= before.size() + dn.size() + folded.size()
                                            ? dn.size() + folded.size()
                                            : fail_at >= before.size() + dn.size() ? dn.size() : 0;
        EXPECT_EQ(result.out, before + input.substr(before.size(), whole_lines));
    }
    EXPECT_EQ(filter(input).out, input + "\n");
    // The input's last line, held, is whole at the end of the input.
    EXPECT_EQ(filter(before + "dn: cn=" + std::string(100, 'z')).out, before + "dn: cn=" + std::string(100, 'z') + "\n");
    EXPECT_EQ(filter(before + "dn: a\n " + std::string(100, 'z')).out, before + "dn: a\n " + std::string(100, 'z') + "\n");
}

// A sink that copies the output may run out of memory part-way through the
// spans of a write, having taken some of them: the run stops for want of
// memory, and none of them is written a second time.
TEST(entry_stream, a_write_that_runs_out_of_memory_part_way_writes_no_line_twice)
{
    class throwing_sink final : public byte_sink {
    public:
        bool write_all(std::string_view bytes) override
        {
            if (++writes == throw_at)
                throw std::bad_alloc();
            text.append(bytes);
            return true;
        }
        std::string text;
        std::size_t writes = 0;
        std::size_t throw_at = 0;
    };
    std::string input;
    for (int entry = 0; entry < 300; ++entry)
        input += "dn: cn=e" + std::to_string(entry) + "\naclsource: cn=x\naclentry: a\ncn: e\n\n";
    const std::string whole = filter(input).out;
    for (const std::size_t throw_at : {1U, 2U, 3U, 50U, 301U, 555U}) {
        SCOPED_TRACE("write " + std::to_string(throw_at) + " throws");
        filter_state state;
        memory_source source(input, 7, SIZE_MAX);
        line_reader reader(source, 16);
        throwing_sink sink;
        sink.throw_at = throw_at;
        output_writer output(sink);
        const run_outcome outcome = run_filter(reader, output, state);
        EXPECT_EQ(outcome.what, run_outcome::kind::out_of_memory);
        EXPECT_EQ(whole.compare(0, sink.text.size(), sink.text), 0);
        EXPECT_LT(sink.text.size(), whole.size());
    }
}

TEST(entry_stream, the_end_of_the_input_closes_the_open_entry)
{
    const filtered result = filter("version: 1\n\ndn: a\nb: c");
    EXPECT_EQ(result.outcome.what, run_outcome::kind::end_of_input);
    EXPECT_EQ(result.outcome.line_number, 4u);
    EXPECT_EQ(result.out, "dn: a\nb: c\n");
}

}  // namespace
}  // namespace aclstrip

namespace aclstrip {
namespace {

TEST(entry_stream, agrees_with_the_plain_filter_on_large_exports)
{
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        const std::string input = testing::random_export(random, round % 2 == 1);
        const reference::result expected = reference::filter(input);
        // Blocks of 4 KiB cut the long values into pieces.
        for (const auto& [chunk, block] : {std::pair{std::size_t{SIZE_MAX}, line_reader::default_block_size},
                                          {std::size_t{4097}, line_reader::default_block_size},
                                          {std::size_t{7}, line_reader::default_block_size},
                                          {std::size_t{1000}, std::size_t{4096}}}) {
            SCOPED_TRACE("round " + std::to_string(round) + " chunk " + std::to_string(chunk) + " block " +
                         std::to_string(block));
            memory_source source(input, chunk);
            line_reader reader(source, block);
            string_sink sink;
            output_writer output(sink);
            filter_state state;
            const run_outcome outcome = run_filter(reader, output, state);
            EXPECT_EQ(outcome.what == run_outcome::kind::unfit, expected.unfit);
            if (expected.unfit) {
                EXPECT_EQ(outcome.line_number, expected.line_number);
            } else {
                EXPECT_EQ(outcome.what, run_outcome::kind::end_of_input);
            }
            EXPECT_EQ(sink.text, expected.out);
        }
    }
}

// Every claimed type in every letter case, wherever its line stands: inside
// an entry, as the input's last line without a newline, after a
// continuation line, in a run of plain lines and after a kept line. The fast
// path must decide it as the plain filter does.
std::vector<std::string> letter_cases(std::string_view lower)
{
    std::string upper(lower);
    std::string mixed(lower);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
        if (i % 2 == 1)
            mixed[i] = upper[i];
    }
    std::string first_upper(lower);
    first_upper[0] = upper[0];
    return {std::string(lower), upper, mixed, first_upper};
}

TEST(entry_stream, sees_every_claimed_type_wherever_it_stands)
{
    const std::string entry = "dn: cn=a,o=x\naclsource: cn=a,o=x\nownersource: o=x\ncn: a\n";
    for (const claimed_type& claimed : claimed_types) {
        for (const std::string& type : letter_cases(claimed.name)) {
            const std::string line = type + ": cn=a,o=x";
            const std::string inputs[] = {
                entry + line + "\ncn: b\n",
                entry + line,
                entry + "description: x\n y\n" + line + "\n z\n",
                entry + "a: 1\nb: 2\nc: 3\n" + line + "\nd: 4\n\n" + entry,
                entry + "aclentry: kept\n" + line + "\n",
            };
            for (const std::string& input : inputs) {
                SCOPED_TRACE(input);
                const reference::result expected = reference::filter(input);
                for (const std::size_t chunk : {std::size_t{SIZE_MAX}, std::size_t{5}}) {
                    memory_source source(input, chunk);
                    line_reader reader(source, 64);
                    string_sink sink;
                    output_writer output(sink);
                    filter_state state;
                    const run_outcome outcome = run_filter(reader, output, state);
                    EXPECT_EQ(outcome.what, run_outcome::kind::end_of_input);
                    EXPECT_EQ(sink.text, expected.out);
                }
            }
        }
    }
}

}  // namespace
}  // namespace aclstrip
