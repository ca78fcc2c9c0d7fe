// Whether a source line names the entry it stands in.
#pragma once

#include <string_view>

namespace aclstrip {

// True when the two LDIF values name the same entry. Each side is its
// normalized DN, or its bytes exactly as given when it cannot be normalized,
// and the two sides must then be equal byte for byte. Throws std::bad_alloc
// when memory runs out: a missing copy must never read as "another entry".
bool is_explicit(std::string_view entry_dn, std::string_view source_dn);

}  // namespace aclstrip
