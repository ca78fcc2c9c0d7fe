// SPDX-License-Identifier: ISC
// Generalized Time values as the instant they name, so that every spelling
// of one instant compares equal.
#pragma once

#include <string>
#include <string_view>

namespace aclstrip::dn {

// Appends the instant that a Generalized Time value names, in UTC with
// every field written and the fraction without its trailing zeros
// ("20200102030000.5Z"), and returns true. Returns false, with nothing
// appended, for a value that names no instant: a field out of its range
// (the 31st of April, hour 24; second 60 is a leap second), a missing
// zone ('z' counts as 'Z'), an instant before the year 0000 or after 9999 once the offset is
// taken off.
bool append_generalized_time(std::string_view value, std::string& out);

}  // namespace aclstrip::dn
