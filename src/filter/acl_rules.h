// The rules for access-control and ownership lines of an open entry.
#pragma once

#include "filter/filter.h"
#include "ldif/line.h"

namespace aclstrip {

bool is_acl(std::string_view type);
bool is_owner(std::string_view type);

enum class rule_verdict { not_claimed, claimed, unfit };

// Offered every attribute line of an open entry but its dn line. A claimed
// line has been written or dropped here and skip_continuation set to match;
// a line not claimed is the entry stream's to write.
rule_verdict apply_acl_rules(filter_state& state, std::string_view line, const type_and_value& split,
                             output_writer& output);

}  // namespace aclstrip
