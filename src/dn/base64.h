// SPDX-License-Identifier: ISC
// Decoding of LDIF base64 values.
#pragma once

#include <string>
#include <string_view>

namespace aclstrip::dn {

// Decodes padded base64 in the standard alphabet and appends the bytes to
// `out`. White space anywhere (a carriage return or blanks that end the
// line, a blank inside) is skipped, as LDIF readers skip it. Anything else
// (a missing '=', the URL-safe alphabet, a byte after the padding) is
// rejected with false.
bool decode_base64(std::string_view text, std::string& out);

}  // namespace aclstrip::dn
