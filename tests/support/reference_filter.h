// SPDX-License-Identifier: ISC
// The filter written the plain way, line by line with copies and no
// shortcuts, as a reference that the fast one must agree with byte for byte.
#pragma once

#include "filter/claimed_types.h"
#include "filter/is_explicit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aclstrip::reference {

// Holds the outcome of one run: when unfit is set, line_number is the line that made the input
// unfit and out holds only what was written before it.
struct result {
    bool unfit = false;
    std::uint64_t line_number = 0;
    std::string out;
};

// Folds only ASCII A to Z; every other byte, including those of multibyte characters, is copied
// unchanged.
inline std::string lower(std::string_view text)
{
    std::string copy(text);
    for (char& c : copy)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return copy;
}

// The claimed type's class by a plain search of the rules' list.
inline type_class class_of(const std::string& lower_type)
{
    for (const claimed_type& claimed : claimed_types)
        if (claimed.name == lower_type)
            return claimed.type;
    return type_class::ordinary;
}

// True only for spaces and tabs ending in a newline, so " \t \n" is blank but a last line without
// a newline, or an empty string, is not.
inline bool blank(const std::string& line)
{
    const std::size_t end = line.find_first_not_of(" \t");
    return end != std::string::npos && line[end] == '\n';
}

inline result filter(std::string_view input)
{
    result r;
    bool header_blank = false, first_checked = false, skipping = false, open = false;
    bool acl = false, owner = false, skip = false;
    std::string entry_dn, source_dn;
    enum { nothing, dn_value, source_value } joining = nothing;
    int pending = 0;  // 1: aclsource, 2: ownersource
    // A source DN may go on over folded lines, so whether acl or owner lines are kept is decided
    // only at the next attribute line, once source_dn is whole.
    auto settle = [&] {
        if (pending != 0)
            (pending == 1 ? acl : owner) = is_explicit(entry_dn, source_dn);
        pending = 0;
    };
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t newline = input.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
        const std::string line(input.substr(at, end - at));
        at = end;
        ++r.line_number;
        // Drops the first entry when it is dn: cn=localhost, up to and including the blank line
        // that ends it.
        if (skipping) {
            skipping = !blank(line);
            continue;
        }
        if (line[0] == '#')
            return r.unfit = true, r;
        if (header_blank) {
            header_blank = false;
            if (!blank(line))
                return r.unfit = true, r;
            continue;
        }
        if (r.line_number == 1 && lower(line) == "version: 1\n") {
            header_blank = true;
            continue;
        }
        if (!first_checked) {
            first_checked = true;
            if (lower(line) == "dn: cn=localhost\n") {
                skipping = true;
                continue;
            }
        }
        // A blank line with no entry open, such as a second blank in a row, makes the input unfit.
        if (blank(line)) {
            if (!open)
                return r.unfit = true, r;
            r.out += "\n";
            open = acl = owner = false;
            joining = nothing;
            pending = 0;
            continue;
        }
        // Joins the fold to the value it continues, without its leading space, newline or the
        // previous piece's carriage return; the raw line is copied only if the line it continues
        // was kept.
        if (line[0] == ' ') {
            std::string folded = line.substr(1);
            if (!folded.empty() && folded.back() == '\n')
                folded.pop_back();
            std::string* joined = joining == dn_value ? &entry_dn : joining == source_value ? &source_dn : nullptr;
            if (joined != nullptr && !joined->empty() && joined->back() == '\r')
                joined->pop_back();
            if (joined != nullptr)
                *joined += folded;
            if (!skip)
                r.out += line;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            return r.unfit = true, r;
        const std::string type = lower(line.substr(0, colon));
        std::optional<std::string> value;
        // "cn:\n" gives an empty value, while "cn:" at the very end of the input gives no value.
        if (colon + 1 < line.size()) {
            value = line.substr(colon + 1);
            if (value->back() == '\n')
                value->pop_back();
        }
        if (!open) {
            if (type != "dn" || !value)
                return r.unfit = true, r;
            r.out += line;
            entry_dn = *value;
            open = true;
            skip = false;
            joining = dn_value;
            continue;
        }
        // Stops joining before settling, so that later folds cannot extend the source DN after the
        // decision.
        joining = nothing;
        settle();
        const type_class type_of_line = class_of(type);
        if (type_of_line == type_class::acl_source || type_of_line == type_class::owner_source) {
            if (!value)
                return r.unfit = true, r;
            pending = type_of_line == type_class::acl_source ? 1 : 2;
            source_dn = *value;
            joining = source_value;
            skip = true;
        } else if (type_of_line == type_class::inherit_on_create) {
            skip = true;
        } else if (type_of_line == type_class::acl || type_of_line == type_class::owner) {
            // Before any source line in the entry, acl and owner are still false, so such lines
            // are dropped.
            const bool keep = type_of_line == type_class::acl ? acl : owner;
            if (keep)
                r.out += line;
            skip = !keep;
        } else {
            r.out += line;
            skip = false;
        }
    }
    // Input that ends inside an entry still gets the blank line that ends it.
    if (open)
        r.out += "\n";
    return r;
}

}  // namespace aclstrip::reference
