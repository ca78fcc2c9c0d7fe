// SPDX-License-Identifier: ISC
// The DN library: turns the way a DN is written into the one form that
// names its entry, so that equal bytes mean the same entry.
#pragma once

#include "dn/fold.h"
#include "dn/nested_dn_reader.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace aclstrip::dn {

// Normalizes DNs with scratch space that is kept from call to call, so a
// long run does not allocate for every DN.
class dn_normalizer {
public:
    // `value` is an LDIF value as cut after the colon: the fill spaces come
    // first, then the DN, or ':' and the DN in base64. Sets `out` to the
    // normalized DN and returns true, or returns false when the value cannot
    // be normalized (bad syntax, bad base64, a URL value, ill-formed UTF-8, a
    // raw NUL byte). Throws std::bad_alloc when memory runs out, which is
    // never taken for "cannot normalize".
    bool normalize(std::string_view value, std::string& out);

    // The same without the one-pass shortcut for plain DNs; kept so that
    // tests can show that the shortcut gives the full parser's answer.
    bool normalize_without_shortcut(std::string_view value, std::string& out);

    // Sets `bytes` to what an LDIF reader takes `value` for: the value
    // without its fill spaces and without the carriage return of a CR LF
    // line end, base64 decoded after a ':' (white space in it skipped).
    // Returns false for a URL value and for base64 that does not decode.
    // `bytes` views `value` or this normalizer's scratch space, and lasts
    // until the next call.
    bool read_value(std::string_view value, std::string_view& bytes);

    // Normalizes a DN as written, not an LDIF value: sets `out` and returns
    // true, or returns false and leaves `out` as it was. For the DNs that a
    // DN's values hold, paid from that DN's budget (share_budget).
    bool normalize_dn(std::string_view dn, std::string& out);
    void share_budget(rereading_budget* budget) { reader_.use_budget(budget); }

private:
    bool normalize(std::string_view value, std::string& out, bool shortcut);
    bool normalize_text(std::string_view dn, std::string& out, bool shortcut);
    bool normalize_plain(std::string_view dn, std::string& out);

    std::string decoded_;                // the DN after base64 decoding
    std::unique_ptr<char[]> plain_;      // the one-pass shortcut's output
    std::size_t plain_capacity_ = 0;
    nested_dn_reader reader_;            // the full parser
    rereading_budget budget_;            // for the DN being normalized
};

// The library's call for one DN, with scratch space of its own: the
// normalized form of an LDIF value as `dn_normalizer::normalize` gives it,
// or nothing when the value cannot be normalized. It carries the name of
// the directory server's own library call that it stands for, the one that
// normalizes a DN written with escapes, so that the places where the
// server compared DNs can be found here under the same name.
std::optional<std::string> dn_normalize_esc(std::string_view value);

}  // namespace aclstrip::dn
