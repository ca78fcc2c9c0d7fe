// SPDX-License-Identifier: ISC
#include "filter/parallel_filter.h"

#include "filter/entry_cuts.h"
#include "support/memory_io.h"
#include "support/random_export.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace aclstrip {
namespace {

using testing::memory_positional_source;
using testing::memory_source;
using testing::string_sink;

struct filtered {
    run_outcome outcome;
    std::string out;
};

filtered in_one_run(std::string_view input, std::size_t fail_at, std::size_t fail_after)
{
    memory_source source(input, SIZE_MAX, fail_at);
    line_reader reader(source);
    string_sink sink;
    sink.fail_after = fail_after;
    output_writer output(sink);
    filter_state state;
    const run_outcome outcome = run_filter(reader, output, state);
    return {outcome, sink.text};
}

filtered in_ranges(std::string_view input, const parallel_plan& plan, std::size_t chunk, std::size_t fail_at,
                   std::size_t fail_after)
{
    memory_positional_source source(input, chunk, fail_at);
    string_sink sink;
    sink.fail_after = fail_after;
    const std::optional<run_outcome> outcome = run_filter_in_ranges(source, input.size(), sink, plan);
    EXPECT_TRUE(outcome.has_value());
    return {outcome.value_or(run_outcome{}), sink.text};
}

// The same bytes written, the same outcome and, for a stop on unfit input,
// the same line number. A read or write failure shows no line number.
void expect_same(std::string_view input, const parallel_plan& plan, std::size_t chunk = SIZE_MAX,
                 std::size_t fail_at = SIZE_MAX, std::size_t fail_after = SIZE_MAX)
{
    const filtered one = in_one_run(input, fail_at, fail_after);
    const filtered ranges = in_ranges(input, plan, chunk, fail_at, fail_after);
    EXPECT_EQ(ranges.outcome.what, one.outcome.what);
    if (one.outcome.what == run_outcome::kind::unfit || one.outcome.what == run_outcome::kind::end_of_input) {
        EXPECT_EQ(ranges.outcome.line_number, one.outcome.line_number);
    }
    EXPECT_EQ(ranges.out.size(), one.out.size());
    EXPECT_TRUE(ranges.out == one.out);
}

std::vector<parallel_plan> small_plans()
{
    std::vector<parallel_plan> plans;
    for (const unsigned workers : {1U, 2U, 4U})
        for (const std::uint64_t range_size : {64U, 333U, 4096U})
            for (const std::size_t readers : {std::size_t{1}, std::size_t{2}})
                plans.push_back({workers, range_size, std::size_t{range_size == 333 ? 512U : 4096U}, readers});
    return plans;
}

std::string plan_name(const parallel_plan& plan)
{
    return "workers " + std::to_string(plan.workers) + " ranges of " + std::to_string(plan.range_size) +
           " blocks of " + std::to_string(plan.block_size) + " outputs " + std::to_string(plan.outputs_per_worker);
}

TEST(parallel_filter, writes_what_one_run_writes_on_random_exports)
{
    std::mt19937 random(5);
    for (int round = 0; round < 6; ++round) {
        const std::string input = testing::random_export(random, round % 2 == 1);
        for (const parallel_plan& plan : small_plans()) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + plan_name(plan));
            expect_same(input, plan, round % 3 == 0 ? 7 : SIZE_MAX);
        }
    }
}

// Every line of a small export in turn made unfit, so that the stop falls
// at every place a range can begin or end.
TEST(parallel_filter, stops_where_one_run_stops_wherever_the_unfit_line_stands)
{
    std::string base = "version: 1\n\ndn: cn=localhost\nx: y\n\n";
    for (int entry = 0; entry < 12; ++entry)
        base += "dn: cn=e" + std::to_string(entry) + ",o=x\naclsource: cn=e" + std::to_string(entry) +
                ",o=x\naclentry: a\n long\ncn: e\n\n";
    std::vector<std::size_t> line_starts{0};
    for (std::size_t at = 0; at + 1 < base.size(); ++at)
        if (base[at] == '\n')
            line_starts.push_back(at + 1);
    for (const std::size_t at : line_starts) {
        for (const std::string_view unfit : {"# comment\n", "no colon\n", "\n"}) {
            std::string input = base;
            input.insert(at, unfit);
            for (const std::uint64_t range_size : {16U, 40U, 97U}) {
                SCOPED_TRACE("unfit line at " + std::to_string(at) + ", ranges of " + std::to_string(range_size));
                expect_same(input, {3, range_size, 64, 2});
            }
        }
    }
}

// Writes that fail once `fail_after` bytes are written, and an unfit line
// at every line start in turn: both ways tell the first failure in the
// order of the output, the write when the output before the unfit line
// does not fit, and otherwise the unfit line; neither writes more than fits.
TEST(parallel_filter, tells_the_first_failure_in_the_order_of_the_output)
{
    std::string base;
    for (int entry = 0; entry < 8; ++entry)
        base += "dn: cn=e" + std::to_string(entry) + ",o=x\naclsource: o=x\naclentry: a\ncn: e\n\n";
    for (std::size_t at = 0; at < base.size(); at = base.find('\n', at) + 1) {
        std::string input = base;
        input.insert(at, "# comment\n");
        const filtered whole = in_one_run(input, SIZE_MAX, SIZE_MAX);
        ASSERT_EQ(whole.outcome.what, run_outcome::kind::unfit);
        const std::size_t before = whole.out.size();
        for (const std::size_t fail_after : {std::size_t{0}, before / 2, before - (before > 0), before}) {
            SCOPED_TRACE("unfit line at " + std::to_string(at) + ", writes fail after " + std::to_string(fail_after));
            const run_outcome::kind first =
                fail_after < before ? run_outcome::kind::write_failure : run_outcome::kind::unfit;
            const filtered one = in_one_run(input, SIZE_MAX, fail_after);
            EXPECT_EQ(one.outcome.what, first);
            EXPECT_LE(one.out.size(), fail_after);
            for (const std::uint64_t range_size : {16U, 60U}) {
                const filtered ranges = in_ranges(input, {3, range_size, 64, 2}, SIZE_MAX, SIZE_MAX, fail_after);
                EXPECT_EQ(ranges.outcome.what, first);
                EXPECT_LE(ranges.out.size(), fail_after);
            }
        }
    }
}

TEST(parallel_filter, a_failed_read_stops_it_after_the_same_lines)
{
    std::mt19937 random(9);
    const std::string input = testing::random_export(random, false);
    for (std::size_t fail_at = 1; fail_at < input.size(); fail_at += 1 + fail_at / 3) {
        SCOPED_TRACE("read fails at " + std::to_string(fail_at));
        // Blocks as large as the longest line that arrives whole, so that a
        // line that a failed read cuts off arrives in the same pieces.
        expect_same(input, {3, 1000, line_reader::longest_whole_line, 2}, 100, fail_at);
    }
}

TEST(parallel_filter, a_failed_write_stops_it)
{
    std::mt19937 random(13);
    const std::string input = testing::random_export(random, false);
    for (const std::size_t fail_after : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, input.size() / 2}) {
        SCOPED_TRACE("writes fail after " + std::to_string(fail_after));
        const filtered ranges = in_ranges(input, {3, 500, 4096, 1}, SIZE_MAX, SIZE_MAX, fail_after);
        EXPECT_EQ(ranges.outcome.what, run_outcome::kind::write_failure);
        EXPECT_LE(ranges.out.size(), fail_after);
    }
}

// A source whose reads from `stall_at` on wait until released, as a stalled
// network or FUSE file does.
class stalling_source final : public positional_source {
public:
    stalling_source(std::string_view bytes, std::size_t stall_at) : bytes_(bytes), stall_at_(stall_at) {}

    long read_at(char* buffer, std::size_t capacity, std::uint64_t offset) override
    {
        if (offset + capacity > stall_at_) {
            // Released at the latest after ten seconds, so that a run that
            // waits for the read fails the test instead of hanging it.
            std::unique_lock lock(mutex_);
            timed_out_ = !released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; }) || timed_out_;
        }
        return bytes_.read_at(buffer, capacity, offset);
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

    // Whether a read went on without being released.
    bool timed_out()
    {
        std::lock_guard lock(mutex_);
        return timed_out_;
    }

private:
    memory_positional_source bytes_;
    std::size_t stall_at_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    bool timed_out_ = false;
};

TEST(parallel_filter, a_stop_comes_back_before_waiting_for_a_stalled_read)
{
    // The unfit line is in the first ranges; the reads of the last ones
    // stall. The stop must come back while they still wait, and the
    // workers are waited for only when the filter is dropped.
    std::string input = "dn: cn=a\nno colon\n\n";
    while (input.size() < 20000)
        input += "dn: cn=b\ncn: b\n\n";
    stalling_source source(input, 15000);
    string_sink sink;
    const parallel_plan plan{3, 1000, 4096, 2};
    std::unique_ptr<ranged_filter> filter = ranged_filter::start(source, input.size(), plan);
    ASSERT_NE(filter, nullptr);
    const run_outcome outcome = filter->write_output(sink);
    EXPECT_FALSE(source.timed_out());
    source.release();
    filter.reset();
    EXPECT_FALSE(source.timed_out());
    EXPECT_EQ(outcome.what, run_outcome::kind::unfit);
    EXPECT_EQ(outcome.line_number, 2u);
    EXPECT_EQ(sink.text, "dn: cn=a\n");
}

// The cuts tile the file: each byte is in exactly one range, whatever the
// ranges' nominal size, and each range but the first begins at a dn line
// after an empty line.
TEST(entry_cuts, ranges_tile_the_input)
{
    std::mt19937 random(17);
    const std::string input = "version: 1\n\n" + testing::random_export(random, false);
    for (const std::uint64_t range_size : {16U, 100U, 1000U, 50000U}) {
        SCOPED_TRACE("ranges of " + std::to_string(range_size));
        memory_positional_source positional(input, 13);
        std::string tiled;
        std::uint64_t expected_start = 0;
        for (std::uint64_t nominal = 0; nominal < input.size(); nominal += range_size) {
            std::uint64_t start = 0;
            if (nominal > 0) {
                const cut_search found = find_cut(positional, nominal, nominal + range_size, input.size());
                ASSERT_FALSE(found.failed);
                if (!found.cut)
                    continue;
                start = *found.cut;
                EXPECT_TRUE(is_cut(std::string_view(input).substr(start - 2, 5)));
            }
            EXPECT_EQ(start, expected_start);
            range_source source(positional, start, nominal + range_size, input.size());
            char buffer[37];
            for (long count; (count = source.read(buffer, sizeof buffer)) > 0;)
                tiled.append(buffer, static_cast<std::size_t>(count));
            expected_start = tiled.size();
        }
        EXPECT_TRUE(tiled == input);
    }
}

TEST(entry_cuts, a_cut_is_a_dn_line_after_an_empty_line)
{
    EXPECT_TRUE(is_cut("\n\ndn:"));
    EXPECT_TRUE(is_cut("\n\nDN:"));
    EXPECT_TRUE(is_cut("\n\ndN:"));
    EXPECT_FALSE(is_cut("\n \ndn:"));  // a blank line of spaces: no cut, though the entry ends there
    EXPECT_FALSE(is_cut("\r\ndn:"));
    EXPECT_FALSE(is_cut("\n\ndn "));
    EXPECT_FALSE(is_cut("\n\n dn"));
    EXPECT_FALSE(is_cut("x\ndn:"));
}

}  // namespace
}  // namespace aclstrip
