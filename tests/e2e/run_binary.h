// SPDX-License-Identifier: ISC
// Runs the built aclstrip binary as a shell would and captures what it says.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aclstrip::testing {

// The name the binary is invoked as, and so the name its messages carry.
inline constexpr const char* program_name = "aclstrip";

// Where standard output goes. A slow pipe is a non-blocking pipe that the
// harness reads slowly, so the binary meets it full; a broken pipe is a
// non-blocking pipe without a reader.
enum class output_to { capture, dev_full, closed, input_file, slow_pipe, broken_pipe };

struct run_request {
    // Written to "input.ldif" in the run's own directory, which is the
    // binary's working directory. Absent: no such file.
    std::optional<std::string> input;
    std::vector<std::string> args{"input.ldif"};
    output_to output = output_to::capture;
    // Address-space limit in bytes (ulimit -v), 0 for none.
    unsigned long address_space_limit = 0;
    // Data limit in bytes (ulimit -d: the heap and private mappings), 0 for none.
    unsigned long data_limit = 0;
    // File-size limit in bytes (ulimit -f), 0 for none.
    unsigned long file_size_limit = 0;
    // Stack limit in bytes (ulimit -s), 0 for none.
    unsigned long stack_limit = 0;
    // Run as an unprivileged user, so file permissions apply to it.
    bool unprivileged = false;
    // Run unprivileged with no room for another process or thread of that
    // user (ulimit -u 1), so the binary cannot start its reading thread.
    bool threads_refused = false;
    // Run in the directory before the binary starts, e.g. to make a FIFO.
    std::string prepare_shell;
    // Run in the directory while the binary is held at its open of the
    // first argument (see can_hold_system_calls), e.g. to swap where a name
    // leads after the binary checked it.
    std::string at_open_shell;
    // The read of the first argument's file to hold, counting from 1 on
    // whichever thread makes it; 0 for none (see can_hold_system_calls).
    int held_read = 0;
    // Run in the directory while that read is held; the read then goes on.
    std::string at_read_shell;
    // Whether the held read is never let go, as a stalled network or FUSE
    // file's: the binary must end without it.
    bool read_never_returns = false;
    // Run on this many of the CPUs the tests may use (taskset), 0 for all.
    unsigned cpus = 0;
    // A binary still running after this long is killed: it hung.
    std::chrono::seconds time_limit{120};
    // "NAME=value" settings added to the binary's environment.
    std::vector<std::string> environment;
    bool sigpipe_ignored = false;
};

struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal number
    bool held_at_open = false;  // at_open_shell ran
    bool held_at_read = false;  // the read asked for was held
    int threads_at_read = 0;    // the binary's threads while that read was held
    bool timed_out = false;     // killed at the time limit
};

// Whether the binary's system calls can be followed and held (ptrace), for
// at_open_shell and held_read: not under an emulator.
bool can_hold_system_calls();

run_result run_aclstrip(const run_request& request);

// The binary run on one input as "aclstrip input.ldif", and all it must say.
struct binary_case {
    const char* name;
    std::string input;
    std::string out;
    std::string err = "";
    int status = 0;
};

inline void PrintTo(const binary_case& c, std::ostream* os) { *os << c.name; }

// Runs the case and expects its exact output, messages and status.
void expect_case(const binary_case& c);

// The message for an unfit line at `line` of the cases' input.ldif.
inline std::string unfit_at(std::uint64_t line)
{
    return "inputfile input.ldif was not generated from earlier versions of treedump:line number:" +
           std::to_string(line) + "\n";
}

}  // namespace aclstrip::testing
