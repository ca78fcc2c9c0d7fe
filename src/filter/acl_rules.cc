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

rule_verdict write_if(filter_state& state, std::string_view line, bool keep, output_writer& output)
{
    if (keep)
        output.put(line);
    state.skip_continuation = !keep;
    return rule_verdict::claimed;
}

}  // namespace

bool is_acl(std::string_view type)
{
    return equals_ignoring_ascii_case(type, "aclpropagate") || equals_ignoring_ascii_case(type, "aclentry");
}

bool is_owner(std::string_view type)
{
    return equals_ignoring_ascii_case(type, "ownerpropagate") || equals_ignoring_ascii_case(type, "entryowner");
}

rule_verdict apply_acl_rules(filter_state& state, std::string_view line, const type_and_value& split,
                             output_writer& output)
{
    settle_source(state);
    // Most lines are of none of these types, and their lengths tell at once.
    constexpr std::size_t shortest = std::string_view("aclentry").size();
    constexpr std::size_t longest = std::string_view("inheritoncreate").size();
    if (split.type.size() < shortest || split.type.size() > longest)
        return rule_verdict::not_claimed;
    if (equals_ignoring_ascii_case(split.type, "aclsource"))
        return start_source(state, split, source_kind::acl);
    if (equals_ignoring_ascii_case(split.type, "ownersource"))
        return start_source(state, split, source_kind::owner);
    if (equals_ignoring_ascii_case(split.type, "inheritoncreate")) {
        state.skip_continuation = true;
        return rule_verdict::claimed;
    }
    if (is_acl(split.type))
        return write_if(state, line, state.acl_explicit, output);
    if (is_owner(split.type))
        return write_if(state, line, state.owner_explicit, output);
    return rule_verdict::not_claimed;
}

}  // namespace aclstrip
