// SPDX-License-Identifier: ISC
// Whether this processor (and its operating system) runs the instructions
// that a compiler target feature, as GCC and Clang spell it in
// __attribute__((target(...))), allows.
#pragma once

#include <optional>
#include <string_view>

namespace aclstrip {

// `feature` is one name from a target attribute's list, such as "avx2" or
// "sse4.1" on x86, "+crypto" or "+sve" on Arm, "vsx" on POWER. Empty when
// the name is unknown here: code compiled for it must not be run.
std::optional<bool> has_cpu_feature(std::string_view feature);

// Whether every feature of a comma-separated list is known and present. An
// empty list needs nothing.
bool has_cpu_features(std::string_view features);

}  // namespace aclstrip
