// SPDX-License-Identifier: ISC
// Filters a file of known size on several threads, range by range.
//
// Range k runs from the first cut at or after k * range_size to the first
// cut at or after (k + 1) * range_size (see entry_cuts.h); a range with no
// cut in its own stretch is empty, and the range before reads on through
// it. Each range is filtered by the unchanged run_filter, from between
// entries (the first from the file's start), on a worker thread; the
// calling thread writes the ranges' output in file order, adding up their
// line counts, so a stop's line number is the file's. The first range that
// does not end at its end of input ends the run: what came before it is
// written, and nothing after.
//
// A worker copies the lines a range keeps into one of its output buffers,
// and the writer writes each buffer with one large write: the kept lines
// are short runs between the lines dropped (about 180 bytes on average in a
// generated export), and the kernel takes about twice as long to write
// them from that many pieces as from one, which made the one writing
// thread the limit. A worker's reader goes on to the next range at once;
// an output buffer is used for another range only once it is written. A
// range whose output outgrows a range's size hands what it has over and
// waits until it is written, so memory stays bounded.
#include "filter/parallel_filter.h"

#include "filter/entry_cuts.h"
#include "io/signals.h"
#include "ldif/line_reader.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

namespace aclstrip {
namespace {

// The output of one range as handed to the writer, in parts (views of the
// worker's output buffer), and how its filtering ended.
struct range_output {
    // At most one part waits at a time: a worker hands a part over only
    // when the one before it is written (hand_over_and_wait), and its last
    // (finish) after all of them. So the hand-over allocates nothing, and
    // a worker that has run out of memory can still hand its range over.
    std::string_view part;  // handed over, not yet written
    bool part_waits = false;
    std::uint64_t parts_handed = 0;  // in all
    std::uint64_t parts_written = 0;
    bool done = false;
    run_outcome outcome{run_outcome::kind::end_of_input, 0};  // the line number counts from the range's start
};

// Where the workers and the writer meet: one mutex, a condition variable
// for the writer, and one for each slot, on which a worker waits for the
// progress of the range in that slot (a part of it written, all of it, or
// the run's stop). Every wait re-checks its condition under the mutex;
// every change that a wait's condition reads is made under the mutex, which
// then tells whether anyone waits on it (the waiter counted itself under
// the mutex before it waited) and if so notifies. So no wake-up can be
// lost: a thread either sees the change before it waits, or is counted and
// waiting (the mutex released atomically with the wait) when the
// notification comes. The writer wakes only the slot of the range it has
// just written to, and only when someone waits there; waking every waiting
// worker at any progress cost more than the filtering's own work.
class range_board {
public:
    range_board(std::uint64_t ranges, std::size_t slots)
        : ranges_(ranges), outputs_(slots), slot_waits_(new slot_wait[slots])
    {
    }

    // The next range to filter; false when every range is taken or the run
    // is over. The caller has a reader free for it.
    bool take_range(std::uint64_t& range)
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || next_ >= ranges_)
            return false;
        range = next_++;
        return true;
    }

    // Hands a part of range's output to the writer and returns once it is
    // written, so that its bytes may be overwritten. False once the run is
    // over, and nothing more is wanted.
    bool hand_over_and_wait(std::uint64_t range, std::string_view part)
    {
        std::unique_lock lock(mutex_);
        if (stopped_)
            return false;
        range_output& output = add_part(range, part);
        const std::uint64_t handed = output.parts_handed;
        wait_for_writer(lock, range, [&] { return stopped_ || output.parts_written >= handed; });
        return !stopped_;
    }

    // The range's last part, if any, and how its filtering ended.
    void finish(std::uint64_t range, std::string_view part, run_outcome outcome)
    {
        std::lock_guard lock(mutex_);
        range_output& output = part.empty() || stopped_ ? slot(range) : add_part(range, part);
        output.outcome = outcome;
        output.done = true;
        tell_writer(range);
    }

    // The writer's side: the next part of range `written`, waiting for one;
    // false when the range is done and every part taken, with its outcome.
    bool take_part(std::string_view& part, run_outcome& outcome)
    {
        std::unique_lock lock(mutex_);
        range_output& output = slot(written_);
        writer_waits_ = true;
        for_writer_.wait(lock, [&] { return output.part_waits || output.done; });
        writer_waits_ = false;
        if (!output.part_waits) {
            outcome = output.outcome;
            return false;
        }
        part = output.part;
        output.part_waits = false;
        return true;
    }

    void part_written()
    {
        std::lock_guard lock(mutex_);
        ++slot(written_).parts_written;
        tell_worker(written_);
    }

    // Range `written` is written: the reader that holds its bytes is free.
    void range_written()
    {
        std::lock_guard lock(mutex_);
        slot(written_) = range_output{};
        tell_worker(written_);
        ++written_;
    }

    // Waits until range `range` is written, so that its reader is free.
    void wait_written(std::uint64_t range)
    {
        std::unique_lock lock(mutex_);
        wait_for_writer(lock, range, [&] { return stopped_ || written_ > range; });
    }

    // Nothing more is wanted: the workers stop at their next hand-over.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        for (std::size_t at = 0; at < outputs_.size(); ++at)
            slot_waits_[at].progress.notify_all();
        for_writer_.notify_all();
    }

    // The workers are detached, so that a process that ends at a stop, with
    // some of them still at work, leaves no thread unjoined; they are
    // counted instead, and waited for here. A worker's last step is
    // worker_left(), under the mutex, after which it touches nothing here.
    void worker_starts()
    {
        std::lock_guard lock(mutex_);
        ++workers_;
    }

    void worker_left()
    {
        std::lock_guard lock(mutex_);
        --workers_;
        if (workers_ == 0)
            for_writer_.notify_all();
    }

    void wait_for_workers()
    {
        std::unique_lock lock(mutex_);
        for_writer_.wait(lock, [this] { return workers_ == 0; });
    }

private:
    range_output& slot(std::uint64_t range) { return outputs_[range % outputs_.size()]; }

    range_output& add_part(std::uint64_t range, std::string_view part)
    {
        range_output& output = slot(range);
        output.part = part;
        output.part_waits = true;
        ++output.parts_handed;
        tell_writer(range);
        return output;
    }

    // The writer waits only for the range it writes.
    void tell_writer(std::uint64_t range)
    {
        if (writer_waits_ && range == written_)
            for_writer_.notify_one();
    }

    // A worker waits only for the range whose slot it holds. A worker woken
    // for range r may not yet have left its wait when another has taken
    // range r + slots and waits on the same slot: so waiters are counted,
    // and all of them woken, each to test its own condition.
    struct slot_wait {
        std::condition_variable progress;
        unsigned waiters = 0;
    };

    void tell_worker(std::uint64_t range)
    {
        slot_wait& wait = slot_waits_[range % outputs_.size()];
        if (wait.waiters > 0)
            wait.progress.notify_all();
    }

    template <class condition>
    void wait_for_writer(std::unique_lock<std::mutex>& lock, std::uint64_t range, condition done)
    {
        slot_wait& wait = slot_waits_[range % outputs_.size()];
        ++wait.waiters;
        wait.progress.wait(lock, done);
        --wait.waiters;
    }

    std::mutex mutex_;
    std::condition_variable for_writer_;  // waited on by the writer
    bool writer_waits_ = false;
    const std::uint64_t ranges_;
    std::uint64_t next_ = 0;     // the next range to hand to a worker
    std::uint64_t written_ = 0;  // ranges written; the one after is being written
    bool stopped_ = false;
    unsigned workers_ = 0;  // started and not yet left
    // Range k in slot k % slots: a range is taken only when a worker has an
    // output buffer free, so at most (workers times buffers) ranges are
    // unwritten.
    std::vector<range_output> outputs_;
    std::unique_ptr<slot_wait[]> slot_waits_;  // one for each of outputs_
};

// A worker's output for one range: a copy of what it writes, in a buffer
// kept until the range is written; beyond `most` bytes, what the buffer
// holds is handed over and written before the range goes on.
class copying_sink final : public byte_sink {
public:
    copying_sink(range_board& board, std::uint64_t range, std::string& bytes, std::size_t most)
        : board_(board), range_(range), bytes_(bytes), most_(most)
    {
    }

    bool write_all(std::string_view bytes) override { return write_spans(&bytes, 1); }

    bool write_spans(const std::string_view* spans, std::size_t count) override
    {
        // All of them or, when memory runs out, none: a line held whole
        // until it ended comes in several spans, and is not to be cut.
        std::size_t size = bytes_.size();
        for (std::size_t at = 0; at < count; ++at)
            size += spans[at].size();
        bytes_.reserve(size);
        for (std::size_t at = 0; at < count; ++at)
            bytes_.append(spans[at]);
        if (bytes_.size() < most_)
            return true;
        const bool wanted = board_.hand_over_and_wait(range_, bytes_);
        bytes_.clear();
        return wanted;
    }

    // The rest, written after the range ends, while its buffer is kept.
    void finish(run_outcome outcome) { board_.finish(range_, bytes_, outcome); }

private:
    range_board& board_;
    std::uint64_t range_;
    std::string& bytes_;
    std::size_t most_;
};

}  // namespace

// What the workers and the writer share; it lives until every worker has
// left.
struct shared_run {
    positional_source& input;
    std::uint64_t size;
    const parallel_plan plan;
    std::uint64_t ranges;
    range_board board;
};

namespace {

// A reader and the source it reads: the reader may finish a read from its
// source when it is dropped or restarted, so the source lives as long.
struct worker_reader {
    std::unique_ptr<range_source> source;  // declared first: dropped last
    std::unique_ptr<line_reader> reader;
};

// One range's output, kept until it is written.
struct range_copy {
    std::string bytes;
    std::uint64_t range = 0;
    bool unwritten = false;
};

run_outcome filter_range(shared_run& run, std::uint64_t range, worker_reader& used, copying_sink& sink)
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
    auto source = std::make_unique<range_source>(run.input, start, next, run.size);
    if (used.reader)
        used.reader->restart(*source);
    else
        used.reader = std::make_unique<line_reader>(*source, run.plan.block_size);
    used.source = std::move(source);
    output_writer output(sink);
    return run_filter(*used.reader, output, state);
}

// A worker filters ranges with its reader, into each of its output buffers
// in turn; before it uses a buffer again, the range it holds is written.
void work(shared_run& run)
{
    worker_reader input;
    std::vector<range_copy> outputs;
    try {
        outputs.resize(run.plan.outputs_per_worker);
    } catch (const std::bad_alloc&) {
        // Without buffers this worker cannot filter; the range it takes
        // stops the run for want of memory, so that no range is left for
        // a worker that will never come.
        std::uint64_t range = 0;
        if (run.board.take_range(range))
            run.board.finish(range, {}, {run_outcome::kind::out_of_memory, 0});
        return;
    }
    for (std::size_t turn = 0;; ++turn) {
        range_copy& used = outputs[turn % outputs.size()];
        if (used.unwritten)
            run.board.wait_written(used.range);
        used.unwritten = false;
        used.bytes.clear();
        std::uint64_t range = 0;
        if (!run.board.take_range(range))
            break;
        // What was written before a stop is written too.
        copying_sink sink(run.board, range, used.bytes, run.plan.range_size);
        run_outcome outcome;
        try {
            outcome = filter_range(run, range, input, sink);
        } catch (const std::bad_alloc&) {
            // Set here: the call may have built its result in `outcome`
            // itself before it threw.
            outcome = {run_outcome::kind::out_of_memory, 0};
        }
        used.range = range;
        used.unwritten = true;
        sink.finish(outcome);
    }
    // The buffers hold the output of ranges not yet written.
    for (const range_copy& used : outputs)
        if (used.unwritten)
            run.board.wait_written(used.range);
}

void* worker_main(void* shared)
{
    shared_run& run = *static_cast<shared_run*>(shared);
    work(run);
    run.board.worker_left();
    return nullptr;
}

// Starts the worker threads, detached, each with a small stack and every
// signal blocked, so that signals reach the thread that writes. Returns how
// many started.
unsigned start_workers(shared_run& run, unsigned count)
{
    constexpr std::size_t stack_size = 512 * 1024;
    unsigned started = 0;
    for (; started < count; ++started) {
        run.board.worker_starts();
        pthread_t thread;
        if (!start_thread_without_signals(thread, worker_main, &run, stack_size, true)) {
            run.board.worker_left();
            break;
        }
    }
    return started;
}

// The writer: range by range, in file order, until one ends otherwise than
// at its end of input. Stops are told in the order of the output: a range's
// output up to its stop is written before its stop counts, and when a
// write fails, that failure comes first. A failed write ends the run after
// the range it failed in, since nothing after it can be written.
run_outcome write_ranges(shared_run& run, byte_sink& sink)
{
    std::uint64_t lines_before = 0;
    std::string_view part;
    for (std::uint64_t range = 0; range < run.ranges; ++range) {
        run_outcome outcome{};
        bool written = true;
        while (run.board.take_part(part, outcome)) {
            written = written && sink.write_all(part);
            run.board.part_written();
        }
        if (!written)
            return {run_outcome::kind::write_failure, lines_before + outcome.line_number};
        if (outcome.what != run_outcome::kind::end_of_input)
            return {outcome.what, lines_before + outcome.line_number};
        lines_before += outcome.line_number;
        run.board.range_written();
    }
    return {run_outcome::kind::end_of_input, lines_before};
}

}  // namespace

std::unique_ptr<ranged_filter> ranged_filter::start(positional_source& input, std::uint64_t size,
                                                    const parallel_plan& plan)
{
    const std::uint64_t ranges = std::max<std::uint64_t>(1, (size + plan.range_size - 1) / plan.range_size);
    std::unique_ptr<shared_run> run(new shared_run{
        input, size, plan, ranges, range_board(ranges, std::size_t{plan.workers} * plan.outputs_per_worker)});
    std::unique_ptr<ranged_filter> filter(new ranged_filter(std::move(run)));
    if (start_workers(*filter->run_, plan.workers) == 0)
        return nullptr;
    return filter;
}

ranged_filter::ranged_filter(std::unique_ptr<shared_run> run) : run_(std::move(run)) {}

run_outcome ranged_filter::write_output(byte_sink& sink)
{
    run_outcome outcome;
    try {
        outcome = write_ranges(*run_, sink);
    } catch (const std::bad_alloc&) {
        outcome = {run_outcome::kind::out_of_memory, 0};
    }
    // Nothing more is wanted: the workers leave at their next hand-over.
    run_->board.stop();
    return outcome;
}

ranged_filter::~ranged_filter()
{
    run_->board.stop();
    run_->board.wait_for_workers();
}

std::optional<run_outcome> run_filter_in_ranges(positional_source& input, std::uint64_t size, byte_sink& sink,
                                                const parallel_plan& plan)
{
    const std::unique_ptr<ranged_filter> filter = ranged_filter::start(input, size, plan);
    if (!filter)
        return std::nullopt;
    return filter->write_output(sink);
}

}  // namespace aclstrip
