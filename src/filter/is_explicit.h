// SPDX-License-Identifier: ISC
// Whether a source line names the entry it stands in.
#pragma once

#include "dn/normalize.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace aclstrip {

// True when the two LDIF values name the same entry. Each side is its
// normalized DN, or when it cannot be normalized the bytes an LDIF reader
// takes the value for (decoded, without fill or line end), or the value as
// written when it stands for none (a URL, broken base64); the two sides
// must then be equal byte for byte. Throws std::bad_alloc
// when memory runs out: a missing copy must never read as "another entry".
bool is_explicit(std::string_view entry_dn, std::string_view source_dn);

// The same answers as is_explicit for a run of entries, at a lower cost:
// each entry's DN is normalized at most once, however many source lines it
// has, and not at all when a count of its RDNs tells it from the source;
// recently seen source DNs are remembered, since most entries inherit from
// the same few ancestors.
class explicit_test {
public:
    // Forgets the entry DN; call it whenever another entry opens.
    void new_entry()
    {
        entry_side_known_ = false;
        entry_separators_known_ = false;
        latest_source_ = nullptr;
    }

    bool is_explicit(std::string_view entry_dn, std::string_view source_dn);

private:
    // A side is the normalized DN, or the value's own bytes.
    struct remembered_source {
        bool filled = false;
        std::string value;
        std::string side;
        std::size_t separators = 0;  // ',' and ';' in side
    };
    static constexpr std::size_t remembered_sources = 256;
    // Longer DNs are worked out each time, so the memory stays small.
    static constexpr std::size_t longest_remembered = 1024;

    const remembered_source& source_side(std::string_view source_dn);
    bool entry_cannot_match(std::string_view entry_dn, const remembered_source& source);

    dn::dn_normalizer normalizer_;
    bool entry_side_known_ = false;
    std::string entry_side_;
    // Whether the entry's side is known to hold entry_separators_ of ',' and ';'.
    bool entry_separators_known_ = false;
    bool entry_separators_countable_ = false;
    std::size_t entry_separators_ = 0;
    // The entry's latest source DN and the answer for it: an entry's access
    // and ownership sources are mostly the same value.
    const remembered_source* latest_source_ = nullptr;
    bool latest_answer_ = false;
    remembered_source scratch_;
    std::unique_ptr<remembered_source[]> sources_{new remembered_source[remembered_sources]};  // off the stack
};

}  // namespace aclstrip
