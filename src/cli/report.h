// SPDX-License-Identifier: ISC
// The command's messages. Each reporter writes its one line to standard
// error and returns the exit status that goes with it.
#pragma once

#include <cstdint>

namespace aclstrip {

int usage(const char* program);
int open_failure(const char* program, const char* file_name);
int same_file(const char* program, const char* file_name);
int unfit_ldif(const char* file_name, std::uint64_t line_number);
int read_failure(const char* program, const char* file_name);
int input_changed(const char* program, const char* file_name);
int write_failure(const char* program);
int out_of_memory();

}  // namespace aclstrip
