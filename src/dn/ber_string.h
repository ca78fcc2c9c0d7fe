// SPDX-License-Identifier: ISC
// Reading a '#' hex value of a DN as the string that it encodes.
#pragma once

#include <string>
#include <string_view>

namespace aclstrip::dn {

// `ber` is the BER encoding of one value, as a '#' hex value of a DN holds
// it. When that is one of the string types whose characters are known
// (UTF8String, NumericString, PrintableString, TeletexString read as
// Latin-1, IA5String, VisibleString, BMPString, UniversalString), in the
// primitive form with a definite length that covers the rest exactly, and
// its characters are valid, appends the string in UTF-8 to `out` and
// returns true. Returns false, with `out` as it was, for anything else.
bool decode_ber_string(std::string_view ber, std::string& out);

}  // namespace aclstrip::dn
