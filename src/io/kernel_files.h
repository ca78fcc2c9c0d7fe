// SPDX-License-Identifier: ISC
// The small text files in which the kernel reports on the process (under
// /proc and /sys/fs/cgroup): read whole, and the numbers in them.
#pragma once

#include <string>
#include <string_view>

namespace aclstrip {

// The whole of a small file, empty when it cannot be read.
std::string file_text(const std::string& path);

// A positive number that is all of `text` but for a line end; 0 for
// anything else ("max", "-1", nothing).
double positive_number(std::string_view text);

}  // namespace aclstrip
