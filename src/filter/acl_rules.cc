// The rules for access-control and ownership lines of an open entry: they
// are written only after a source line that names the entry itself, and the
// source lines and inheritOnCreate never are.
#include "filter/acl_rules.h"

namespace aclstrip {
namespace {

// A source line's value may go on in continuation lines, so its DN test
// waits until the next attribute line of the entry, when the value is whole.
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

rule_verdict start_source(filter_state& state, const type_and_value& split, source_kind kind)
{
    if (!split.value)
        return rule_verdict::unfit;
    state.pending_source = kind;
    state.source_dn.assign(*split.value);
    state.folding = folded_value::source_dn;
    state.skip_continuation = true;
    return rule_verdict::claimed;
}

}  // namespace

rule_verdict apply_acl_rules(filter_state& state, std::string_view line, const type_and_value& split,
                             output_writer& output)
{
    settle_source(state);
    const type_class type = classify_type(split.type);
    switch (type) {
    case type_class::acl_source:
        return start_source(state, split, source_kind::acl);
    case type_class::owner_source:
        return start_source(state, split, source_kind::owner);
    case type_class::inherit_on_create:
    case type_class::acl:
    case type_class::owner:
        apply_class_rule(state, line, type, output);
        return rule_verdict::claimed;
    case type_class::ordinary:
        break;
    }
    return rule_verdict::not_claimed;
}

}  // namespace aclstrip
