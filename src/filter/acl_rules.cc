// The rules for access-control and ownership lines of an open entry.
#include "filter/acl_rules.h"

namespace aclstrip {

rule_verdict apply_acl_rules(filter_state&, std::string_view, const type_and_value&, output_writer&)
{
    return rule_verdict::not_claimed;
}

}  // namespace aclstrip
