// SPDX-License-Identifier: ISC
// The rules for access-control and ownership lines of an open entry.
#pragma once

#include "filter/claimed_types.h"
#include "filter/filter.h"
#include "ldif/line.h"

namespace aclstrip {

// Access-control and ownership types: aclpropagate and aclentry, and
// ownerpropagate and entryowner.
inline bool is_acl(std::string_view type) { return classify_type(type) == type_class::acl; }
inline bool is_owner(std::string_view type) { return classify_type(type) == type_class::owner; }

enum class rule_verdict { not_claimed, claimed, unfit };

// Writes or drops a line of an access-control or ownership type, or drops an
// inheritOnCreate line, and sets skip_continuation to match.
inline void apply_class_rule(filter_state& state, std::string_view line, type_class type, output_writer& output)
{
    const bool keep = (type == type_class::acl && state.acl_explicit) ||
                      (type == type_class::owner && state.owner_explicit);
    if (keep)
        output.put(line);
    state.skip_continuation = !keep;
}

// A source line's value may go on in continuation lines, so its DN test
// waits until the next attribute line of the entry, when the value is whole.
void settle_source(filter_state& state);

// Drops a source line, holding its value for the DN test. Unfit when the
// line ends at its colon.
rule_verdict start_source(filter_state& state, std::string_view line, std::size_t colon, source_kind kind);

// Offered every attribute line of an open entry but its dn line, with the
// place of its colon. A claimed line has been written or dropped here and
// skip_continuation set to match; a line not claimed is the entry stream's
// to write.
inline rule_verdict apply_acl_rules(filter_state& state, std::string_view line, std::size_t colon,
                                    output_writer& output)
{
    if (state.pending_source != source_kind::none)
        settle_source(state);
    const type_class type = classify_type(line.substr(0, colon));
    switch (type) {
    case type_class::ordinary:
        return rule_verdict::not_claimed;
    case type_class::acl_source:
        return start_source(state, line, colon, source_kind::acl);
    case type_class::owner_source:
        return start_source(state, line, colon, source_kind::owner);
    case type_class::inherit_on_create:
    case type_class::acl:
    case type_class::owner:
        break;
    }
    apply_class_rule(state, line, type, output);
    return rule_verdict::claimed;
}

}  // namespace aclstrip
