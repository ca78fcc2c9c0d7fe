// Whether a source line names the entry it stands in.
#include "ldif/dn_equal.h"

#include "dn/normalize.h"

#include <string>

namespace aclstrip {

bool is_explicit(std::string_view entry_dn, std::string_view source_dn)
{
    const std::optional<std::string> entry = dn::dn_normalize_esc(entry_dn);
    const std::optional<std::string> source = dn::dn_normalize_esc(source_dn);
    const std::string_view entry_side = entry ? std::string_view(*entry) : entry_dn;
    const std::string_view source_side = source ? std::string_view(*source) : source_dn;
    return entry_side == source_side;
}

}  // namespace aclstrip
