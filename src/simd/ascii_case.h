// SPDX-License-Identifier: ISC
// ASCII letter case, the only case that attribute types, the "dn:" of a cut
// and hex digits ignore. Every floor that compares them sees this one.
#pragma once

namespace aclstrip {

// `c` with an ASCII capital made small; every other byte, those above 0x7F
// among them, unchanged. constexpr, so that tables built at compile time
// fold case the same way as the code that reads lines.
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace aclstrip
