// SPDX-License-Identifier: ISC
// Unicode work for attribute values: UTF-8 checks and case folding.
#pragma once

#include <string>
#include <string_view>

namespace aclstrip::dn {

bool is_valid_utf8(std::string_view text);

// Appends the matching form of a string value to `out`: NFKC case folding,
// then no leading or trailing spaces and inner runs of spaces as one.
// Only U+0020 counts as a space; NFKC turns other spaces into it first.
// `value` must be valid UTF-8. Throws std::bad_alloc when memory runs out.
void fold_value(std::string_view value, std::string& out);

// The same through ICU alone, without the plain-ASCII shortcut; kept so that
// tests can show that the shortcut gives ICU's answer.
void fold_value_with_icu(std::string_view value, std::string& out);

}  // namespace aclstrip::dn
