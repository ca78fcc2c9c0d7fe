// SPDX-License-Identifier: ISC
// Filters a file of known size on several threads, range by range.
//
// Range k runs from the first cut at or after k * range_size to the first
// cut at or after (k + 1) * range_size (see entry_cuts.h); a range with no
// cut in its own stretch is empty, and the range before reads on through
// it. Each range is filtered by the unchanged run_filter, from between
// entries (the first from the file's start), on a worker thread, into a
// buffer of its own; the calling thread writes the buffers out in file
// order, adding up the ranges' line counts, so a stop's line number is the
// file's. The first range that does not end at its end of input ends the
// run: what came before it is written, and nothing after.
#include "filter/parallel_filter.h"

#include "filter/entry_cuts.h"
#include "ldif/line_reader.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

namespace aclstrip {
namespace {

// The filtered output of one range, and how its filtering ended.
struct range_output {
    std::deque<std::string> chunks;  // handed over, not yet written
    std::size_t held = 0;            // bytes in chunks
    bool done = false;
    run_outcome outcome{run_outcome::kind::end_of_input, 0};  // the line number counts from the range's start
};

// Where the workers and the writer meet: one mutex, one condition
// variable. Every wait re-checks its condition under the mutex, and every
// change that a wait's condition reads is made under the mutex and followed
// by notify_all, so no wake-up can be lost: a thread either sees the change
// before it waits, or is waiting (the mutex released atomically with the
// wait) when the notification comes.
class range_board {
public:
    range_board(std::uint64_t ranges, const parallel_plan& plan)
        : ranges_(ranges), ahead_(plan.ranges_ahead), cap_(plan.range_size + plan.output_chunk),
          outputs_(plan.ranges_ahead)
    {
    }

    // The next range to filter, once it is at most ranges_ahead past the one
    // being written; false when every range is taken or the run is over.
    bool take_range(std::uint64_t& range)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || next_ >= ranges_ || next_ < written_ + ahead_; });
        if (stopped_ || next_ >= ranges_)
            return false;
        range = next_++;
        return true;
    }

    // Hands a chunk of range's output to the writer, waiting while the
    // range holds its share and is not being written; false once the run
    // is over, and nothing more is wanted.
    bool hand_over(std::uint64_t range, std::string& chunk)
    {
        std::unique_lock lock(mutex_);
        range_output& output = slot(range);
        changed_.wait(lock, [&] { return stopped_ || output.held < cap_; });
        if (stopped_)
            return false;
        output.held += chunk.size();
        output.chunks.push_back(std::move(chunk));
        chunk = std::string();
        changed_.notify_all();
        return true;
    }

    void finish(std::uint64_t range, run_outcome outcome)
    {
        std::lock_guard lock(mutex_);
        slot(range).outcome = outcome;
        slot(range).done = true;
        changed_.notify_all();
    }

    // The writer's side: takes what range `written` holds, waiting for some;
    // `done` tells that nothing more comes, and `outcome` how it ended.
    void take_output(std::deque<std::string>& chunks, bool& done, run_outcome& outcome)
    {
        std::unique_lock lock(mutex_);
        range_output& output = slot(written_);
        changed_.wait(lock, [&] { return !output.chunks.empty() || output.done; });
        chunks.swap(output.chunks);
        output.held = 0;
        done = output.done;
        outcome = output.outcome;
        changed_.notify_all();
    }

    // A chunk to fill, from those written before when there are any, so
    // that their memory is not returned and faulted in again.
    std::string empty_chunk(std::size_t capacity)
    {
        {
            std::lock_guard lock(mutex_);
            if (!free_chunks_.empty()) {
                std::string chunk = std::move(free_chunks_.back());
                free_chunks_.pop_back();
                return chunk;
            }
        }
        std::string chunk;
        chunk.reserve(capacity);
        return chunk;
    }

    void give_back(std::deque<std::string>& chunks)
    {
        std::lock_guard lock(mutex_);
        for (std::string& chunk : chunks) {
            chunk.clear();
            free_chunks_.push_back(std::move(chunk));
        }
        chunks.clear();
    }

    // The range being written is written: its slot is the next one's.
    void next_written()
    {
        std::lock_guard lock(mutex_);
        slot(written_) = range_output{};
        ++written_;
        changed_.notify_all();
    }

    // Nothing more is wanted: the workers stop at their next hand-over.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    range_output& slot(std::uint64_t range) { return outputs_[range % ahead_]; }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint64_t ranges_;
    const std::uint64_t ahead_;
    const std::size_t cap_;
    std::uint64_t next_ = 0;     // the next range to hand to a worker
    std::uint64_t written_ = 0;  // ranges written; the one after is being written
    bool stopped_ = false;
    std::vector<range_output> outputs_;  // range k in slot k % ranges_ahead
    std::vector<std::string> free_chunks_;
};

// A worker's output for its range: copied into chunks of a fixed size,
// each handed over when full.
class chunk_sink final : public byte_sink {
public:
    chunk_sink(range_board& board, std::uint64_t range, std::size_t chunk_size)
        : board_(board), range_(range), chunk_size_(chunk_size)
    {
    }

    bool write_all(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            if (chunk_.capacity() < chunk_size_)
                chunk_ = board_.empty_chunk(chunk_size_);
            const std::size_t taken = std::min(bytes.size(), chunk_size_ - chunk_.size());
            chunk_.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if (chunk_.size() == chunk_size_ && !board_.hand_over(range_, chunk_))
                return false;
        }
        return true;
    }

    bool hand_over_rest() { return chunk_.empty() || board_.hand_over(range_, chunk_); }

private:
    range_board& board_;
    std::uint64_t range_;
    std::size_t chunk_size_;
    std::string chunk_;
};

struct shared_run {
    positional_source& input;
    std::uint64_t size;
    const parallel_plan& plan;
    range_board board;
};

run_outcome filter_range(shared_run& run, std::uint64_t range, chunk_sink& sink)
{
    const std::uint64_t nominal = range * run.plan.range_size;
    const std::uint64_t next = nominal + run.plan.range_size;
    std::uint64_t start = 0;
    filter_state state;
    if (range > 0) {
        const cut_search found = find_cut(run.input, nominal, next, run.size);
        if (found.failed)
            return {run_outcome::kind::read_failure, 0};
        if (!found.cut)
            return {run_outcome::kind::end_of_input, 0};
        start = *found.cut;
        state.phase = phase::between_entries;
    }
    range_source source(run.input, start, next, run.size);
    line_reader reader(source, run.plan.block_size);
    output_writer output(sink);
    run_outcome outcome = run_filter(reader, output, state);
    // What was written before a stop is written too.
    if (!sink.hand_over_rest() && outcome.what == run_outcome::kind::end_of_input)
        outcome.what = run_outcome::kind::write_failure;
    return outcome;
}

void work(shared_run& run)
{
    std::uint64_t range = 0;
    while (run.board.take_range(range)) {
        run_outcome outcome{run_outcome::kind::out_of_memory, 0};
        try {
            chunk_sink sink(run.board, range, run.plan.output_chunk);
            outcome = filter_range(run, range, sink);
        } catch (const std::bad_alloc&) {
        }
        run.board.finish(range, outcome);
    }
}

void* worker_main(void* run)
{
    work(*static_cast<shared_run*>(run));
    return nullptr;
}

// The worker threads, each with a small stack and every signal blocked, so
// that signals reach the thread that writes. Joined when dropped.
class workers {
public:
    workers(shared_run& run, unsigned count)
    {
        constexpr std::size_t stack_size = 512 * 1024;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return;
        pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, &attributes, worker_main, &run) != 0)
                break;
            threads_.push_back(thread);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        pthread_attr_destroy(&attributes);
    }
    ~workers()
    {
        for (const pthread_t thread : threads_)
            pthread_join(thread, nullptr);
    }
    workers(const workers&) = delete;
    workers& operator=(const workers&) = delete;

    bool any() const { return !threads_.empty(); }

private:
    std::vector<pthread_t> threads_;
};

bool write_chunks(byte_sink& sink, const std::deque<std::string>& chunks)
{
    std::string_view spans[max_write_spans];
    std::size_t count = 0;
    for (const std::string& chunk : chunks) {
        spans[count++] = chunk;
        if (count == max_write_spans) {
            if (!sink.write_spans(spans, count))
                return false;
            count = 0;
        }
    }
    return count == 0 || sink.write_spans(spans, count);
}

// The writer: range by range, in file order, until one ends otherwise than
// at its end of input.
run_outcome write_ranges(shared_run& run, std::uint64_t ranges, byte_sink& sink)
{
    std::uint64_t lines_before = 0;
    std::deque<std::string> chunks;
    for (std::uint64_t range = 0; range < ranges; ++range) {
        bool done = false;
        run_outcome outcome{};
        do {
            run.board.take_output(chunks, done, outcome);
            if (!write_chunks(sink, chunks))
                return {run_outcome::kind::write_failure, lines_before};
            run.board.give_back(chunks);
        } while (!done);
        if (outcome.what != run_outcome::kind::end_of_input)
            return {outcome.what, lines_before + outcome.line_number};
        lines_before += outcome.line_number;
        run.board.next_written();
    }
    return {run_outcome::kind::end_of_input, lines_before};
}

}  // namespace

std::optional<run_outcome> run_filter_in_ranges(positional_source& input, std::uint64_t size, byte_sink& sink,
                                                const parallel_plan& plan)
{
    const std::uint64_t ranges = std::max<std::uint64_t>(1, (size + plan.range_size - 1) / plan.range_size);
    shared_run run{input, size, plan, range_board(ranges, plan)};
    run_outcome outcome{};
    {
        workers started(run, plan.workers);
        if (!started.any())
            return std::nullopt;
        try {
            outcome = write_ranges(run, ranges, sink);
        } catch (const std::bad_alloc&) {
            outcome = {run_outcome::kind::out_of_memory, 0};
        }
        run.board.stop();
    }
    return outcome;
}

}  // namespace aclstrip
