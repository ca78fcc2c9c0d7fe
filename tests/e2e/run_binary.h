// SPDX-License-Identifier: ISC
// Runs the built aclstrip binary as a shell would and captures what it says.
#pragma once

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
    // File-size limit in bytes (ulimit -f), 0 for none: a run that feeds on
    // its own output ends by SIGXFSZ instead of filling the disk.
    unsigned long file_size_limit = 0;
    // Stack limit in bytes (ulimit -s), 0 for none.
    unsigned long stack_limit = 0;
    // Run as an unprivileged user, so file permissions apply to it.
    bool unprivileged = false;
    // Run in the directory before the binary starts, e.g. to make a FIFO.
    std::string prepare_shell;
    // Run in the directory while the binary is held at its open of the
    // first argument (x86-64 only), e.g. to swap where a name leads after
    // the binary checked it.
    std::string at_open_shell;
    // "NAME=value" settings added to the binary's environment.
    std::vector<std::string> environment;
    bool sigpipe_ignored = false;
};

struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal number
    bool held_at_open = false;  // at_open_shell ran
};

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

}  // namespace aclstrip::testing
