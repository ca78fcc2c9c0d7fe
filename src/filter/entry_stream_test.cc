#include "filter/filter.h"

#include "support/memory_io.h"

#include <gtest/gtest.h>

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

TEST(entry_stream, the_end_of_the_input_closes_the_open_entry)
{
    const filtered result = filter("version: 1\n\ndn: a\nb: c");
    EXPECT_EQ(result.outcome.what, run_outcome::kind::end_of_input);
    EXPECT_EQ(result.outcome.line_number, 4u);
    EXPECT_EQ(result.out, "dn: a\nb: c\n");
}

}  // namespace
}  // namespace aclstrip
