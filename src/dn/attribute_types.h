// SPDX-License-Identifier: ISC
// The attribute types that directories ship: the names and numeric OIDs
// that stand for one type, and the rule that matches its values.
#pragma once

#include "dn/fold.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace aclstrip::dn {

struct type_alias {
    std::string_view name;       // lower case
    std::string_view canonical;  // the type's first name, in lower case
    matching_rule rule;
    // Values of Generalized Time syntax compare as the instant they name;
    // one that names none compares by `rule`.
    bool generalized_time = false;
};

// The alias for a type written in lower case, a name or a numeric OID
// without "OID.", or null for a type outside the table, which is matched
// by its name and ignoring case.
const type_alias* find_type(std::string_view type);

// Every name and numeric OID of every type in the table, each once.
std::span<const type_alias> all_type_aliases();

// Up to 8 bytes of a name as one number, so that short names compare in
// one step.
constexpr std::uint64_t short_name_key(std::string_view name)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
}

// The types that nearly every DN uses. Each is its own canonical name and
// matched ignoring case, so a caller that finds one has nothing to look up.
inline constexpr std::string_view frequent_types[] = {"cn", "ou", "o", "dc", "uid", "c", "l", "st", "mail", "sn"};
inline constexpr std::size_t longest_frequent_type = 4;
inline constexpr auto frequent_type_keys = [] {
    std::array<std::uint64_t, std::size(frequent_types)> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = short_name_key(frequent_types[i]);
    return keys;
}();

// One comparison for each frequent type; cheaper than find_type, and inline.
inline bool is_frequent_type(std::string_view type)
{
    if (type.size() > longest_frequent_type)
        return false;
    const std::uint64_t key = short_name_key(type);
    for (std::size_t i = 0; i < frequent_type_keys.size(); ++i)
        if (frequent_type_keys[i] == key)
            return frequent_types[i].size() == type.size();
    return false;
}

// The table's entry for a type written in lower case, or null for a type
// that is its own canonical name and matched ignoring case: the frequent
// ones are known without a search.
inline const type_alias* find_rewritten_type(std::string_view type)
{
    return is_frequent_type(type) ? nullptr : find_type(type);
}

// How much longer a type's canonical name can be than a name of the type
// that starts with a letter ("fax" stands for "facsimiletelephonenumber").
inline constexpr std::size_t longest_type_growth = 21;

}  // namespace aclstrip::dn
