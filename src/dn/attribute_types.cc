// SPDX-License-Identifier: ISC
// The attribute types of the standard user schemas: the names and numeric
// OIDs that stand for one type, and the rule that matches its values.
#include "dn/attribute_types.h"

#include <algorithm>
#include <array>

namespace aclstrip::dn {
namespace {

// Names are pointers, not views: GCC 12 cannot read the views that a short
// list of names leaves out when it evaluates the table at compile time.
struct attribute_type {
    std::string_view oid;
    std::array<const char*, 3> names;  // the first is the canonical one; null for none
    matching_rule rule = matching_rule::case_ignore;
};

constexpr matching_rule numeric = matching_rule::numeric_string;
constexpr matching_rule telephone = matching_rule::telephone_number;

// The attribute types of the standard user schemas, each with all of its
// names and its numeric OID, which all name the one type. Sources: RFC 4519
// (user applications), RFC 4524 (COSINE; the second names are those of
// RFC 1274, which it replaces, and "homeTelephone" its section 5 registers),
// RFC 2798 (inetOrgPerson), RFC 2307 (NIS) and PKCS #9 (emailAddress,
// RFC 2985), checked against the RFC texts and the schema files that
// OpenLDAP publishes for them (core, cosine, inetorgperson, nis), which
// also give "fax", "gn", "email" and "pkcs9email". A name more only makes
// more DNs match. Types outside the table match by their name.
constexpr attribute_type attribute_types[] = {
    // RFC 4519
    {"2.5.4.15", {"businessCategory"}},
    {"2.5.4.6", {"c", "countryName"}},
    {"2.5.4.3", {"cn", "commonName"}},
    {"0.9.2342.19200300.100.1.25", {"dc", "domainComponent"}},
    {"2.5.4.13", {"description"}},
    {"2.5.4.27", {"destinationIndicator"}},
    {"2.5.4.49", {"distinguishedName"}},
    {"2.5.4.46", {"dnQualifier"}},
    {"2.5.4.47", {"enhancedSearchGuide"}},
    {"2.5.4.23", {"facsimileTelephoneNumber", "fax"}},
    {"2.5.4.44", {"generationQualifier"}},
    {"2.5.4.42", {"givenName", "gn"}},
    {"2.5.4.51", {"houseIdentifier"}},
    {"2.5.4.43", {"initials"}},
    {"2.5.4.25", {"internationalISDNNumber"}, numeric},
    {"2.5.4.7", {"l", "localityName"}},
    {"2.5.4.31", {"member"}},
    {"2.5.4.41", {"name"}},
    {"2.5.4.10", {"o", "organizationName"}},
    {"2.5.4.11", {"ou", "organizationalUnitName"}},
    {"2.5.4.32", {"owner"}},
    {"2.5.4.19", {"physicalDeliveryOfficeName"}},
    {"2.5.4.16", {"postalAddress"}},
    {"2.5.4.17", {"postalCode"}},
    {"2.5.4.18", {"postOfficeBox"}},
    {"2.5.4.28", {"preferredDeliveryMethod"}},
    {"2.5.4.26", {"registeredAddress"}},
    {"2.5.4.33", {"roleOccupant"}},
    {"2.5.4.14", {"searchGuide"}},
    {"2.5.4.34", {"seeAlso"}},
    {"2.5.4.5", {"serialNumber"}},
    {"2.5.4.4", {"sn", "surname"}},
    {"2.5.4.8", {"st", "stateOrProvinceName"}},
    {"2.5.4.9", {"street", "streetAddress"}},
    {"2.5.4.20", {"telephoneNumber"}, telephone},
    {"2.5.4.22", {"teletexTerminalIdentifier"}},
    {"2.5.4.21", {"telexNumber"}},
    {"2.5.4.12", {"title"}},
    {"0.9.2342.19200300.100.1.1", {"uid", "userid"}},
    {"2.5.4.50", {"uniqueMember"}},
    {"2.5.4.35", {"userPassword"}},
    {"2.5.4.24", {"x121Address"}, numeric},
    {"2.5.4.45", {"x500UniqueIdentifier"}},
    // RFC 4524
    {"0.9.2342.19200300.100.1.37", {"associatedDomain"}},
    {"0.9.2342.19200300.100.1.38", {"associatedName"}},
    {"0.9.2342.19200300.100.1.48", {"buildingName"}},
    {"0.9.2342.19200300.100.1.43", {"co", "friendlyCountryName"}},
    {"0.9.2342.19200300.100.1.14", {"documentAuthor"}},
    {"0.9.2342.19200300.100.1.11", {"documentIdentifier"}},
    {"0.9.2342.19200300.100.1.15", {"documentLocation"}},
    {"0.9.2342.19200300.100.1.56", {"documentPublisher"}},
    {"0.9.2342.19200300.100.1.12", {"documentTitle"}},
    {"0.9.2342.19200300.100.1.13", {"documentVersion"}},
    {"0.9.2342.19200300.100.1.5", {"drink", "favouriteDrink"}},
    {"0.9.2342.19200300.100.1.20", {"homePhone", "homeTelephoneNumber", "homeTelephone"}, telephone},
    {"0.9.2342.19200300.100.1.39", {"homePostalAddress"}},
    {"0.9.2342.19200300.100.1.9", {"host"}},
    {"0.9.2342.19200300.100.1.4", {"info"}},
    {"0.9.2342.19200300.100.1.3", {"mail", "rfc822Mailbox"}},
    {"0.9.2342.19200300.100.1.10", {"manager"}},
    {"0.9.2342.19200300.100.1.41", {"mobile", "mobileTelephoneNumber"}, telephone},
    {"0.9.2342.19200300.100.1.45", {"organizationalStatus"}},
    {"0.9.2342.19200300.100.1.42", {"pager", "pagerTelephoneNumber"}, telephone},
    {"0.9.2342.19200300.100.1.40", {"personalTitle"}},
    {"0.9.2342.19200300.100.1.6", {"roomNumber"}},
    {"0.9.2342.19200300.100.1.21", {"secretary"}},
    {"0.9.2342.19200300.100.1.44", {"uniqueIdentifier"}},
    {"0.9.2342.19200300.100.1.8", {"userClass"}},
    // RFC 2798
    {"2.16.840.1.113730.3.1.1", {"carLicense"}},
    {"2.16.840.1.113730.3.1.2", {"departmentNumber"}},
    {"2.16.840.1.113730.3.1.241", {"displayName"}},
    {"2.16.840.1.113730.3.1.3", {"employeeNumber"}},
    {"2.16.840.1.113730.3.1.4", {"employeeType"}},
    {"0.9.2342.19200300.100.1.60", {"jpegPhoto"}},
    {"2.16.840.1.113730.3.1.39", {"preferredLanguage"}},
    {"2.16.840.1.113730.3.1.40", {"userSMIMECertificate"}},
    {"2.16.840.1.113730.3.1.216", {"userPKCS12"}},
    // The types that inetOrgPerson takes from elsewhere (RFC 2798 section 3:
    // RFC 1274, RFC 2079 and X.520) and that no source above defines.
    {"0.9.2342.19200300.100.1.55", {"audio"}},
    {"1.3.6.1.4.1.250.1.57", {"labeledURI"}},
    {"2.5.4.0", {"objectClass"}},
    {"0.9.2342.19200300.100.1.7", {"photo"}},
    {"2.5.4.36", {"userCertificate"}},
    // RFC 2307
    {"1.3.6.1.1.1.1.0", {"uidNumber"}},
    {"1.3.6.1.1.1.1.1", {"gidNumber"}},
    {"1.3.6.1.1.1.1.2", {"gecos"}},
    {"1.3.6.1.1.1.1.3", {"homeDirectory"}},
    {"1.3.6.1.1.1.1.4", {"loginShell"}},
    {"1.3.6.1.1.1.1.5", {"shadowLastChange"}},
    {"1.3.6.1.1.1.1.6", {"shadowMin"}},
    {"1.3.6.1.1.1.1.7", {"shadowMax"}},
    {"1.3.6.1.1.1.1.8", {"shadowWarning"}},
    {"1.3.6.1.1.1.1.9", {"shadowInactive"}},
    {"1.3.6.1.1.1.1.10", {"shadowExpire"}},
    {"1.3.6.1.1.1.1.11", {"shadowFlag"}},
    {"1.3.6.1.1.1.1.12", {"memberUid"}},
    {"1.3.6.1.1.1.1.13", {"memberNisNetgroup"}},
    {"1.3.6.1.1.1.1.14", {"nisNetgroupTriple"}},
    {"1.3.6.1.1.1.1.15", {"ipServicePort"}},
    {"1.3.6.1.1.1.1.16", {"ipServiceProtocol"}},
    {"1.3.6.1.1.1.1.17", {"ipProtocolNumber"}},
    {"1.3.6.1.1.1.1.18", {"oncRpcNumber"}},
    {"1.3.6.1.1.1.1.19", {"ipHostNumber"}},
    {"1.3.6.1.1.1.1.20", {"ipNetworkNumber"}},
    {"1.3.6.1.1.1.1.21", {"ipNetmaskNumber"}},
    {"1.3.6.1.1.1.1.22", {"macAddress"}},
    {"1.3.6.1.1.1.1.23", {"bootParameter"}},
    {"1.3.6.1.1.1.1.24", {"bootFile"}},
    {"1.3.6.1.1.1.1.26", {"nisMapName"}},
    {"1.3.6.1.1.1.1.27", {"nisMapEntry"}},
    // PKCS #9
    {"1.2.840.113549.1.9.1", {"emailAddress", "email", "pkcs9email"}},
};

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr std::string_view name_of(const char* name) { return name != nullptr ? name : ""; }

// Every name and OID of the table, in lower case, one after another.
constexpr std::size_t alias_bytes = [] {
    std::size_t bytes = 0;
    for (const attribute_type& type : attribute_types) {
        bytes += type.oid.size();
        for (const char* name : type.names)
            bytes += name_of(name).size();
    }
    return bytes;
}();
constexpr std::size_t alias_count = [] {
    std::size_t count = 0;
    for (const attribute_type& type : attribute_types) {
        ++count;
        for (const char* name : type.names)
            count += name != nullptr;
    }
    return count;
}();
constexpr std::array<char, alias_bytes> alias_text = [] {
    std::array<char, alias_bytes> text{};
    std::size_t at = 0;
    for (const attribute_type& type : attribute_types) {
        for (char c : type.oid)
            text[at++] = c;
        for (const char* name : type.names)
            for (char c : name_of(name))
                text[at++] = lower_ascii(c);
    }
    return text;
}();

// The aliases sorted by name, for a binary search.
constexpr std::array<type_alias, alias_count> sorted_aliases = [] {
    std::array<type_alias, alias_count> aliases{};
    std::size_t at = 0;
    std::size_t count = 0;
    const auto take = [&](std::size_t size) {
        const std::string_view taken(alias_text.data() + at, size);
        at += size;
        return taken;
    };
    for (const attribute_type& type : attribute_types) {
        const std::string_view oid = take(type.oid.size());
        const std::string_view canonical = take(name_of(type.names[0]).size());
        aliases[count++] = {oid, canonical, type.rule};
        aliases[count++] = {canonical, canonical, type.rule};
        for (std::size_t i = 1; i < type.names.size(); ++i)
            if (type.names[i] != nullptr)
                aliases[count++] = {take(name_of(type.names[i]).size()), canonical, type.rule};
    }
    std::sort(aliases.begin(), aliases.end(), [](const type_alias& a, const type_alias& b) { return a.name < b.name; });
    return aliases;
}();

constexpr const type_alias* lower_bound_of(std::string_view type)
{
    return std::lower_bound(sorted_aliases.begin(), sorted_aliases.end(), type,
                            [](const type_alias& alias, std::string_view name) { return alias.name < name; });
}

constexpr bool has_no_repeated_name()
{
    for (std::size_t i = 1; i < sorted_aliases.size(); ++i)
        if (sorted_aliases[i - 1].name == sorted_aliases[i].name)
            return false;
    return true;
}
static_assert(has_no_repeated_name(), "a name or OID stands for two attribute types");

constexpr bool makes_room_for_every_name()
{
    for (const type_alias& alias : sorted_aliases)
        if (alias.name[0] >= 'a' && alias.name[0] <= 'z' && alias.canonical.size() > alias.name.size() + longest_type_growth)
            return false;
    return true;
}
static_assert(makes_room_for_every_name(), "longest_type_growth is too small");

constexpr bool frequent_types_agree()
{
    for (std::string_view frequent : frequent_types) {
        const type_alias* found = lower_bound_of(frequent);
        if (found == sorted_aliases.end() || found->name != frequent || found->canonical != frequent ||
            found->rule != matching_rule::case_ignore || frequent.size() > longest_frequent_type)
            return false;
    }
    return true;
}
static_assert(frequent_types_agree(), "a frequent type must be its own canonical name, matched ignoring case");

}  // namespace

const type_alias* find_type(std::string_view type)
{
    const type_alias* const found = lower_bound_of(type);
    return found != sorted_aliases.end() && found->name == type ? found : nullptr;
}

}  // namespace aclstrip::dn
