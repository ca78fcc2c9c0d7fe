// SPDX-License-Identifier: ISC
// aclstrip: copies an LDIF export of the earlier release to standard output,
// keeping access-control and ownership lines only where the entry set them.
#include "cli/report.h"
#include "filter/filter.h"
#include "io/fd_io.h"
#include "io/input_file.h"
#include "io/read_ahead_source.h"
#include "io/usable_cpus.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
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
// clean-up reads again. The kernel closes the files and frees the memory.
[[noreturn]] void stop(int status) { std::exit(status); }

int filter_file(const char* program, const char* file_name, const input_file& input, const standard_output& output)
{
    fd_source file(input);
    read_ahead_source source(file, usable_cpus() >= cpus_to_read_ahead);
    fd_sink sink(output.open ? STDOUT_FILENO : -1, output.waits_when_full);
    line_reader reader(source);
    output_writer writer(sink);
    filter_state state;
    // What was written before a stop has reached standard output before the
    // stop's message.
    const run_outcome outcome = run_filter(reader, writer, state);
    switch (outcome.what) {
    case run_outcome::kind::end_of_input:
        return sink.close() ? 0 : write_failure(program);
    case run_outcome::kind::unfit:
        stop(unfit_ldif(file_name, outcome.line_number));
    case run_outcome::kind::read_failure:
        stop(file.changed() ? input_changed(program, file_name) : read_failure(program, file_name));
    case run_outcome::kind::write_failure:
        stop(write_failure(program));
    case run_outcome::kind::out_of_memory:
        stop(out_of_memory());
    }
    stop(1);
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
    try {
        return filter_file(program, file_name, *input, output);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

}  // namespace
}  // namespace aclstrip

int main(int argc, char** argv)
{
    return aclstrip::run(argc, argv);
}
