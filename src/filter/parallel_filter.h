// SPDX-License-Identifier: ISC
// Filters a file of known size on several threads, range by range, with the
// output, the outcome and the line number of any stop exactly as one
// run_filter over the whole file gives them.
#pragma once

#include "filter/filter.h"
#include "io/byte_sink.h"
#include "io/positional_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace aclstrip {

struct parallel_plan {
    unsigned workers = 3;                // threads that filter ranges
    std::uint64_t range_size = 1 << 19;  // bytes from one range's nominal start to the next
    // Each worker's reader block: a range and the entry that runs past its
    // end usually fit one read. At least line_reader::longest_whole_line,
    // so that a line cut off by a failed read arrives in the same pieces as
    // in one run over the whole file.
    std::size_t block_size = (1 << 19) + (1 << 16);
    // Output buffers per worker: each holds a range's output until it is
    // written, so a worker can go on with the next.
    std::size_t outputs_per_worker = 2;
};

struct shared_run;

// Cuts the `size` bytes of `input` into ranges (see entry_cuts.h), filters
// each with run_filter on a worker thread, and writes their output to a
// sink from the calling thread, range by range, in file order: the first
// stop in file order ends the run, after exactly the output that comes
// before it. Memory is each worker's reader (about plan.block_size, and as
// much again for the tail of a range past it) and its
// plan.outputs_per_worker output buffers of up to about plan.range_size
// each.
class ranged_filter {
public:
    // Starts the workers; empty, with nothing read, when none can start.
    static std::unique_ptr<ranged_filter> start(positional_source& input, std::uint64_t size,
                                                const parallel_plan& plan);

    // Writes the ranges' output to `sink` until the input ends or the run
    // stops, and says which. After a stop the workers are told to stop but
    // not waited for, since one of them may wait for a read that never
    // returns: the caller reports the stop and may end the process while
    // this object still lives.
    run_outcome write_output(byte_sink& sink);

    // Waits until every worker has left; `input` must live until then.
    ~ranged_filter();

    ranged_filter(const ranged_filter&) = delete;
    ranged_filter& operator=(const ranged_filter&) = delete;

private:
    explicit ranged_filter(std::unique_ptr<shared_run> run);
    std::unique_ptr<shared_run> run_;
};

// The whole run at once, for callers that may wait for every worker:
// std::nullopt, having written nothing, when no worker thread can start.
std::optional<run_outcome> run_filter_in_ranges(positional_source& input, std::uint64_t size, byte_sink& sink,
                                                const parallel_plan& plan);

}  // namespace aclstrip
