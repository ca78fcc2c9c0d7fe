// SPDX-License-Identifier: ISC
// aclstrip: copies an LDIF export of the earlier release to standard output,
// keeping access-control and ownership lines only where the entry set them.
#include "cli/range_plan.h"
#include "cli/report.h"
#include "filter/filter.h"
#include "filter/parallel_filter.h"
#include "io/fd_io.h"
#include "io/input_file.h"
#include "io/memory_limit.h"
#include "io/positional_source.h"
#include "io/read_ahead_source.h"
#include "io/usable_cpus.h"

#include <csignal>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace aclstrip {
namespace {

// The reading thread pays only where it can run beside the filter; on one
// CPU, or a quota of less than two CPUs' time, it only takes turns with it.
constexpr unsigned cpus_to_read_ahead = 2;

// Appending to the input would feed the run its own output without end.
bool is_standard_output(const standard_output& output, const struct stat& input)
{
    return output.open && S_ISREG(output.status.st_mode) && output.status.st_dev == input.st_dev &&
           output.status.st_ino == input.st_ino;
}

// A stop ends the process where the run stands, after its message: a read
// still under way (a stalled network or FUSE file) is not waited for, and no
// clean-up reads again. _exit, not exit: no static destructor runs beside a
// worker thread that is still at work, and there is nothing to flush, since
// the output and the messages go out through write as they are made. The
// kernel closes the files and frees the memory.
[[noreturn]] void stop(int status) { _exit(status); }

// The one message and status for how the run ended; a stop ends the process
// here. What was written before a stop has reached standard output before
// the stop's message.
int report(const char* program, const char* file_name, const run_outcome& outcome, bool input_changed_size,
           fd_sink& sink)
{
    switch (outcome.what) {
    case run_outcome::kind::end_of_input:
        return sink.close() ? 0 : write_failure(program);
    case run_outcome::kind::unfit:
        stop(unfit_ldif(file_name, outcome.line_number));
    case run_outcome::kind::read_failure:
        stop(input_changed_size ? input_changed(program, file_name) : read_failure(program, file_name));
    case run_outcome::kind::write_failure:
        stop(write_failure(program));
    case run_outcome::kind::out_of_memory:
        stop(out_of_memory());
    }
    stop(1);
}

// Range by range on worker threads, where the file is large and CPUs are
// free; empty, with nothing written, where no worker could start.
std::optional<int> filter_in_ranges(const char* program, const char* file_name, const input_file& input,
                                    const parallel_plan& plan, fd_sink& sink)
{
    // The workers share one heap: a heap of their own each would reserve
    // 64 MiB of address space apiece, and a run under an address-space
    // limit (ulimit -v) would stop for want of memory where one thread
    // would not.
    mallopt(M_ARENA_MAX, 1);
    fd_positional_source file(input);
    const std::unique_ptr<ranged_filter> ranges = ranged_filter::start(file, input.size, plan);
    if (!ranges)
        return std::nullopt;
    // Reported while `ranges` lives: a stop ends the process in report(),
    // without waiting for the workers, one of which may wait for a read
    // that never returns. At the end of the input they have all finished.
    const run_outcome outcome = ranges->write_output(sink);
    return report(program, file_name, outcome, file.changed(), sink);
}

int filter_file(const char* program, const char* file_name, const input_file& input, const standard_output& output)
{
    const unsigned cpus = usable_cpus();
    fd_sink sink(output.open ? STDOUT_FILENO : -1, output.waits_when_full);
    const std::optional<parallel_plan> plan =
        range_plan(input.size, cpus, output.open && S_ISREG(output.status.st_mode),
                   [] { return idle_allowed_cpus(idle_sample_ms); });
    if (plan && reads_at_offsets(input))
        if (const std::optional<int> status = filter_in_ranges(program, file_name, input, *plan, sink))
            return *status;
    fd_source file(input);
    read_ahead_source source(file, cpus >= cpus_to_read_ahead);
    line_reader reader(source);
    output_writer writer(sink);
    filter_state state;
    const run_outcome outcome = run_filter(reader, writer, state);
    return report(program, file_name, outcome, file.changed(), sink);
}

int run(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "aclstrip";
    // Before any file is opened, which could take a closed descriptor 1.
    const standard_output output = find_standard_output();
    // A write past a file-size limit then fails with EFBIG, a failed write
    // like any other, instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc != 2)
        return usage(program);
    const char* file_name = argv[1];
    if (std::strcmp(file_name, "?") == 0 || std::strcmp(file_name, "-?") == 0)
        return usage(program);
    struct stat status;
    if (stat(file_name, &status) != 0 || !S_ISREG(status.st_mode))
        return open_failure(program, file_name);
    if (is_standard_output(output, status))
        return same_file(program, file_name);
    const std::optional<input_file> input = open_input_file(file_name);
    if (!input)
        return open_failure(program, file_name);
    // The name may lead elsewhere since it was checked (a symbolic link
    // swapped in between), so what was opened is checked too.
    if (is_standard_output(output, input->status))
        return same_file(program, file_name);
    // A held DN that outgrows a memory cgroup's limit then ends the run
    // with the out-of-memory message, not by the kernel's kill.
    keep_within_memory_cgroups();
    return filter_file(program, file_name, *input, output);
}

}  // namespace
}  // namespace aclstrip

int main(int argc, char** argv)
{
    // Every allocation of the run, the memory cap's set-up included, fails
    // into the one message: an exception that no handler takes would end
    // the process by abort, with no message.
    try {
        return aclstrip::run(argc, argv);
    } catch (const std::bad_alloc&) {
        aclstrip::stop(aclstrip::out_of_memory());
    }
}
