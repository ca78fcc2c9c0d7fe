// SPDX-License-Identifier: ISC
// The DN library: turns the way a DN is written into the one form that
// names its entry, so that equal bytes mean the same entry.
#pragma once

#include "dn/fold.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

private:
    struct attribute_value_assertion {
        std::size_t type_begin, type_end;    // in text_
        std::size_t value_begin, value_end;  // in text_
        bool hex;
        matching_rule rule;
        bool generalized_time;
    };

    // How deep DNs within values are read as DNs: a value of DN syntax in
    // the DN, and one within that. Each level is written escaped within the
    // one around it, which can double its length, so the canonical form of
    // a DN stays within four times its length.
    static constexpr int deepest_dn_value = 2;

    bool normalize(std::string_view value, std::string& out, bool shortcut);
    bool normalize_text(std::string_view dn, std::string& out, bool shortcut);
    bool normalize_plain(std::string_view dn, std::string& out);
    bool parse(std::string_view dn);
    bool parse_type(std::string_view dn, std::size_t& at, attribute_value_assertion& ava);
    bool parse_value(std::string_view dn, std::size_t& at, attribute_value_assertion& ava);
    bool parse_hex_value(std::string_view dn, std::size_t& at, attribute_value_assertion& ava);
    void append_string_value(std::string_view value, attribute_value_assertion& ava);
    bool append_dn_value(std::string_view value, matching_rule rule);
    bool split_folded_unique_identifier();
    void write_dn(std::string& out);
    std::string_view text(std::size_t begin, std::size_t end) const;

    std::string decoded_;         // the DN after base64 decoding
    std::string raw_;             // one value with escapes and quotes removed
    std::string decoded_string_;  // the string that a '#' hex value encodes
    std::string folded_value_;    // a value that names an entry, folded as a string
    std::string inner_dn_;        // a DN within a value, normalized
    std::string unique_bits_;     // the bit string after such a DN
    std::string text_;            // canonical types and folded values of all AVAs
    std::vector<attribute_value_assertion> avas_;
    std::vector<std::size_t> rdn_ends_;  // one past each RDN's last AVA
    std::unique_ptr<char[]> plain_;      // the one-pass shortcut's output
    std::size_t plain_capacity_ = 0;
    int depth_ = 0;                          // how deep among DNs within values
    std::unique_ptr<dn_normalizer> inner_;  // for the DNs within values
};

// The library's call for one DN, with scratch space of its own: the
// normalized form of an LDIF value as `dn_normalizer::normalize` gives it,
// or nothing when the value cannot be normalized. It carries the name of
// the directory server's own library call that it stands for, the one that
// normalizes a DN written with escapes, so that the places where the
// server compared DNs can be found here under the same name.
std::optional<std::string> dn_normalize_esc(std::string_view value);

}  // namespace aclstrip::dn
