// SPDX-License-Identifier: ISC
// Random exports for the tests that compare the filter with a reference.
#pragma once

#include "filter/claimed_types.h"
#include "support/reference_filter.h"

#include <random>
#include <string>
#include <vector>

namespace aclstrip::testing {

// Exports of tens of kilobytes, so that runs of plain lines cross the
// reader's windows and reads: entries with folded DNs, source lines naming
// the entry (spelled differently) or an ancestor, access lines in any case,
// long values, blank lines of spaces, and now and then a line that makes the
// input unfit.
inline std::string random_export(std::mt19937& random, bool with_faults)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const auto chance = [&](int in_100) { return percent(random) < in_100; };
    static const std::vector<std::string> types = [] {
        std::vector<std::string> all{"objectclass", "cn", "description", "owner", "entryUUID", "ac", "in", "\tcn", "dn",
                                     "ACLEntry"};
        for (const claimed_type& claimed : claimed_types)
            all.emplace_back(claimed.name);
        return all;
    }();
    std::uniform_int_distribution<std::size_t> type(0, types.size() - 1);
    std::uniform_int_distribution<std::size_t> lines(1, 30);
    std::uniform_int_distribution<std::size_t> length(0, 120);
    std::string out = chance(50) ? "version: 1\n\n" : "";
    for (int entry = 0; entry < 120; ++entry) {
        const std::string dn = "cn=user " + std::to_string(entry) + ",ou=people,o=example";
        out += chance(20) ? "dn: cn=user " + std::to_string(entry) + ",ou=peo\n ple,o=example\n" : "dn: " + dn + "\n";
        for (std::size_t line = lines(random); line-- > 0;) {
            const std::string& name = types[type(random)];
            std::string value = std::string(length(random), 'v');
            const type_class type_of_name = reference::class_of(reference::lower(name));
            if (type_of_name == type_class::acl_source || type_of_name == type_class::owner_source)
                value = chance(50) ? "CN=User " + std::to_string(entry) + ", OU=People,O=Example" : "o=example";
            if (chance(2))
                value = std::string(6000, 'w');
            out += name + ": " + value + "\n";
            // A continuation line holds more than its leading space: a line
            // of spaces alone is a blank line, which would end the entry.
            if (chance(25))
                out += (chance(15) ? "  " : " ") + std::string(1 + length(random), 'c') + "\n";
            if (with_faults && chance(1))
                out += chance(50) ? "no colon here\n" : "# comment\n";
        }
        out += chance(10) ? " \t \n" : "\n";
    }
    return out;
}

}  // namespace aclstrip::testing
