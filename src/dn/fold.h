// SPDX-License-Identifier: ISC
// Unicode work for attribute values: UTF-8 checks and string preparation.
#pragma once

#include <string>
#include <string_view>

namespace aclstrip::dn {

// How the values of a type match. Besides case, caseIgnoreMatch ignores
// leading, trailing and repeated spaces, numericStringMatch every space,
// telephoneNumberMatch every space and hyphen, and caseIgnoreListMatch
// (Postal Address values) compares lines split at '$' by caseIgnoreMatch.
// Values of DN syntax, and of Name And Optional UID (a DN, then '#' and a
// bit string), are compared as DNs by the DN library; folded as strings
// they match as caseIgnoreMatch does.
enum class matching_rule {
    case_ignore,
    numeric_string,
    telephone_number,
    case_ignore_list,
    distinguished_name,
    name_and_optional_uid,
};

bool is_valid_utf8(std::string_view text);

// Appends the matching form of a string value to `out`: controls, format
// characters and the other characters that carry no meaning in a name are
// dropped, line breaks, tabs and every kind of space become U+0020; then
// the compatibility decomposition, so that every canonically equivalent
// spelling folds alike, the dot above dropped from an "i" (U+0130 and "i"
// match), NFKC case folding, and the spaces (and for telephone numbers the
// hyphens) that `rule` ignores go. Only U+0020 counts as a space by then.
// `value` must be valid UTF-8. Throws std::bad_alloc when memory runs out.
void fold_value(std::string_view value, std::string& out, matching_rule rule = matching_rule::case_ignore);

// How text beyond ASCII is folded. Every route gives the same matching form;
// fold_value takes the cheapest that does, and tests hold the others to it.
enum class fold_route {
    cheapest,
    // NFKC case folding alone, where decomposing first could move no mark.
    one_pass,
    // ICU's compatibility decomposition, then its NFKC case folding.
    icu_passes,
    // The same mappings, with every run of marks put in order by a sort, so
    // that a long run costs n log n time; ICU then only composes.
    sorted_marks,
};

// The same through the code point by code point mapping and ICU alone,
// without the plain-ASCII shortcut, by the route given; kept so that tests
// can show that the shortcut and every route give the same answer (forced
// onto text that needs more, one_pass need not).
void fold_value_with_icu(std::string_view value, std::string& out,
                         matching_rule rule = matching_rule::case_ignore, fold_route route = fold_route::cheapest);

}  // namespace aclstrip::dn
