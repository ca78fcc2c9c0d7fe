// SPDX-License-Identifier: ISC
// The command's messages. Each reporter writes its one line to standard
// error and returns the exit status that goes with it.
#include "cli/report.h"

#include <cinttypes>
#include <cstdio>

namespace aclstrip {
namespace {

constexpr int failure_status = 1;

}  // namespace

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s inputfile \n", program);
    return failure_status;
}

int open_failure(const char* program, const char* file_name)
{
    std::fprintf(stderr, "%s unable to open input file %s.\n", program, file_name);
    return failure_status;
}

int same_file(const char* program, const char* file_name)
{
    std::fprintf(stderr, "%s input file %s is also the output file.\n", program, file_name);
    return failure_status;
}

int unfit_ldif(const char* file_name, std::uint64_t line_number)
{
    std::fprintf(stderr, "inputfile %s was not generated from earlier versions of treedump:line number:%" PRIu64 "\n",
                 file_name, line_number);
    return failure_status;
}

int read_failure(const char* program, const char* file_name)
{
    std::fprintf(stderr, "%s unable to read input file %s.\n", program, file_name);
    return failure_status;
}

int input_changed(const char* program, const char* file_name)
{
    std::fprintf(stderr, "%s input file %s changed while it was read.\n", program, file_name);
    return failure_status;
}

int write_failure(const char* program)
{
    std::fprintf(stderr, "%s unable to write standard output.\n", program);
    return failure_status;
}

int out_of_memory()
{
    std::fputs("out of memory, program stopped\n", stderr);
    return failure_status;
}

}  // namespace aclstrip
