// Whether a source line names the entry it stands in.
#include "ldif/dn_equal.h"

#include <functional>

namespace aclstrip {
namespace {

void side_of(dn::dn_normalizer& normalizer, std::string_view value, std::string& side)
{
    if (!normalizer.normalize(value, side))
        side.assign(value);
}

}  // namespace

bool is_explicit(std::string_view entry_dn, std::string_view source_dn)
{
    dn::dn_normalizer normalizer;
    std::string entry_side;
    std::string source_side;
    side_of(normalizer, entry_dn, entry_side);
    side_of(normalizer, source_dn, source_side);
    return entry_side == source_side;
}

bool explicit_test::is_explicit(std::string_view entry_dn, std::string_view source_dn)
{
    // Each side depends on the value's bytes alone, so equal bytes are equal sides.
    if (entry_dn == source_dn)
        return true;
    if (!entry_side_known_) {
        side_of(normalizer_, entry_dn, entry_side_);
        entry_side_known_ = true;
    }
    return entry_side_ == source_side(source_dn);
}

std::string_view explicit_test::source_side(std::string_view source_dn)
{
    if (source_dn.size() > longest_remembered) {
        side_of(normalizer_, source_dn, scratch_side_);
        return scratch_side_;
    }
    remembered_source& slot = sources_[std::hash<std::string_view>{}(source_dn) % remembered_sources];
    if (!slot.filled || slot.value != source_dn) {
        // Unfilled until both are written, in case memory runs out between.
        slot.filled = false;
        side_of(normalizer_, source_dn, slot.side);
        slot.value.assign(source_dn);
        slot.filled = true;
    }
    return slot.side;
}

}  // namespace aclstrip
