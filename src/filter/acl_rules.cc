// SPDX-License-Identifier: ISC
// The rules for access-control and ownership lines of an open entry: they
// are written only after a source line that names the entry itself, and the
// source lines and inheritOnCreate never are.
#include "filter/acl_rules.h"

namespace aclstrip {

void settle_source(filter_state& state)
{
    if (state.pending_source == source_kind::none)
        return;
    const bool names_itself = state.source_test.is_explicit(state.entry_dn, state.source_dn);
    if (state.pending_source == source_kind::acl)
        state.acl_explicit = names_itself;
    else
        state.owner_explicit = names_itself;
    state.pending_source = source_kind::none;
}

rule_verdict start_source(filter_state& state, std::string_view line, std::size_t colon, source_kind kind)
{
    type_and_value split;
    get_type_and_value(line, colon, split);
    if (!split.value)
        return rule_verdict::unfit;
    state.pending_source = kind;
    state.source_dn.assign(*split.value);
    state.folding = folded_value::source_dn;
    state.skip_continuation = true;
    return rule_verdict::claimed;
}

}  // namespace aclstrip
