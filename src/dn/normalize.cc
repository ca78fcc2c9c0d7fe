// SPDX-License-Identifier: ISC
// The DN library: parse a DN, rewrite every part into its matching form,
// and write it out in one canonical spelling.
#include "dn/normalize.h"

#include "dn/base64.h"
#include "dn/fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aclstrip::dn {
namespace {

// Up to 8 bytes of a name as one number, so that short names compare in
// one step.
constexpr std::uint64_t short_name_key(std::string_view name)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
}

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
// RFC 1274, which it replaces), RFC 2798 (inetOrgPerson), RFC 2307 (NIS) and
// PKCS #9 (emailAddress, RFC 2985), checked against the schema files that
// OpenLDAP publishes for them (core, cosine, inetorgperson, nis), which
// also give "fax". Types outside the table match by their name.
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
    {"0.9.2342.19200300.100.1.20", {"homePhone", "homeTelephoneNumber"}, telephone},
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

struct type_alias {
    std::string_view name;       // lower case, in alias_text
    std::string_view canonical;  // the type's first name, in alias_text
    matching_rule rule;
};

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

constexpr bool has_no_repeated_name()
{
    for (std::size_t i = 1; i < sorted_aliases.size(); ++i)
        if (sorted_aliases[i - 1].name == sorted_aliases[i].name)
            return false;
    return true;
}
static_assert(has_no_repeated_name(), "a name or OID stands for two attribute types");

// The types that nearly every DN uses; they are looked for first, by one
// comparison each.
constexpr std::string_view frequent_types[] = {"cn", "ou", "o", "dc", "uid", "c", "l", "st", "mail", "sn"};
constexpr std::size_t longest_frequent_type = 4;
constexpr std::array<std::uint64_t, std::size(frequent_types)> frequent_type_keys = [] {
    std::array<std::uint64_t, std::size(frequent_types)> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = short_name_key(frequent_types[i]);
    return keys;
}();

constexpr bool frequent_types_are_plain()
{
    for (std::string_view type : frequent_types) {
        const auto* found = std::lower_bound(sorted_aliases.begin(), sorted_aliases.end(), type,
                                             [](const type_alias& alias, std::string_view name) {
                                                 return alias.name < name;
                                             });
        if (found == sorted_aliases.end() || found->name != type || found->canonical != type ||
            found->rule != matching_rule::case_ignore || type.size() > longest_frequent_type)
            return false;
    }
    return true;
}
static_assert(frequent_types_are_plain(), "a frequent type must be its own canonical name, matched ignoring case");

// How much longer a canonical name can be than a name that starts with a
// letter and stands for it; the one-pass shortcut makes room for it.
constexpr std::size_t longest_growth = [] {
    std::size_t growth = 0;
    for (const type_alias& alias : sorted_aliases)
        if (alias.name[0] >= 'a' && alias.name[0] <= 'z' && alias.canonical.size() > alias.name.size())
            growth = std::max(growth, alias.canonical.size() - alias.name.size());
    return growth;
}();

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    return to_lower(c) - 'a' + 10;
}

// The characters that a backslash may stand before, besides two hex digits.
bool is_escapable(char c)
{
    return std::strchr(" \"#+,;<=>\\", c) != nullptr && c != '\0';
}

bool is_rdn_end(char c) { return c == ',' || c == ';' || c == '+'; }
bool is_keychar(char c) { return is_alpha(c) || is_digit(c) || c == '-'; }

void skip_spaces(std::string_view dn, std::size_t& at)
{
    while (at < dn.size() && dn[at] == ' ')
        ++at;
}

// The alias for a type written in lower case, or null for a type outside the table.
const type_alias* find_alias(std::string_view type)
{
    const auto* const found = std::lower_bound(sorted_aliases.begin(), sorted_aliases.end(), type,
                                               [](const type_alias& alias, std::string_view name) {
                                                   return alias.name < name;
                                               });
    return found != sorted_aliases.end() && found->name == type ? found : nullptr;
}

bool is_frequent_type(std::string_view type)
{
    if (type.size() > longest_frequent_type)
        return false;
    const std::uint64_t key = short_name_key(type);
    for (std::uint64_t frequent : frequent_type_keys)
        if (key == frequent)
            return true;
    return false;
}

// Replaces the type just appended to `text` with its canonical name and
// returns the type's matching rule.
matching_rule canonicalize_type(std::string& text, std::size_t begin)
{
    const std::string_view type(text.data() + begin, text.size() - begin);
    if (is_frequent_type(type))
        return matching_rule::case_ignore;
    const type_alias* alias = find_alias(type);
    if (alias == nullptr)
        return matching_rule::case_ignore;
    if (alias->canonical != type)
        text.replace(begin, std::string::npos, alias->canonical);
    return alias->rule;
}

// numericoid: number *( "." number ), at least two numbers, no leading zeros.
bool scan_numeric_oid(std::string_view dn, std::size_t& at)
{
    int numbers = 0;
    for (;;) {
        if (at == dn.size() || !is_digit(dn[at]))
            return false;
        if (dn[at] == '0')
            ++at;
        else
            while (at < dn.size() && is_digit(dn[at]))
                ++at;
        ++numbers;
        if (at == dn.size() || dn[at] != '.')
            break;
        ++at;
    }
    return numbers >= 2;
}

// Removes a backslash escape at dn[at] and appends the byte it stands for.
bool unescape(std::string_view dn, std::size_t& at, std::string& raw)
{
    if (at + 2 < dn.size() && is_hex_digit(dn[at + 1]) && is_hex_digit(dn[at + 2])) {
        raw.push_back(static_cast<char>(hex_value(dn[at + 1]) * 16 + hex_value(dn[at + 2])));
        at += 3;
        return true;
    }
    if (at + 1 < dn.size() && is_escapable(dn[at + 1])) {
        raw.push_back(dn[at + 1]);
        at += 2;
        return true;
    }
    return false;
}

void write_escaped(std::string_view value, std::string& out)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': case '"': case '+': case ',': case ';': case '<': case '>': case '=':
            out.push_back('\\');
            out.push_back(c);
            break;
        case '\0':
            out.append("\\00");
            break;
        case '#':
            if (i == 0)
                out.push_back('\\');
            out.push_back(c);
            break;
        default:
            out.push_back(c);
        }
    }
}

// A byte that a string value may hold as it is, and that is written back out
// as it is: no escape, no special, no control that preparation maps, nothing
// that Unicode folding would change.
bool is_plain_value_byte(unsigned char c)
{
    switch (c) {
    case '\\': case '"': case '+': case '#': case '<': case '>': case '=': case 0x7F:
        return false;
    default:
        return c >= 0x20 && c < 0x80;
    }
}

// The run of plain value bytes at `at`, up to 16 of them, is written to `to`
// in lower case; returns how many there are. Up to 16 bytes are written
// whatever the count, so `to` needs that much room. A space between two
// plain bytes that are not spaces is written as it is; any other space, a
// separator and any byte that is not plain end the run: the caller looks at
// those one by one.
std::size_t copy_plain_run(std::string_view dn, std::size_t at, char* to)
{
#if defined(__SSE2__)
    if (dn.size() - at < 16)
        return 0;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dn.data() + at));
    const auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    // Within [low, high], unsigned.
    const auto within = [bytes](unsigned char low, unsigned char high) {
        const __m128i above_low = _mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(low)));
        const __m128i in_range = _mm_min_epu8(above_low, _mm_set1_epi8(static_cast<char>(high)));
        return _mm_cmpeq_epi8(in_range, bytes);
    };
    // '"' '#', '+' ',', ';' '<' '=' '>', '\\', DEL, and the controls and the
    // bytes from 0x80, which are below ' ' as signed bytes.
    const __m128i not_plain =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(' ')), _mm_or_si128(within('"', '#'), within('+', ','))),
                     _mm_or_si128(_mm_or_si128(within(';', '>'), is('\\')), is('\x7F')));
    const auto not_plain_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(not_plain));
    const auto space_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(is(' ')));
    const std::uint32_t solid = ~(not_plain_bits | space_bits) & 0xFFFF;
    const std::uint32_t inner_spaces = space_bits & solid << 1 & solid >> 1;
    const std::uint32_t stop_bits = ((not_plain_bits | space_bits) & ~inner_spaces) | 0x10000;
    const __m128i upper = _mm_and_si128(within('A', 'Z'), _mm_set1_epi8(0x20));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi8(bytes, upper));
    return static_cast<std::size_t>(__builtin_ctz(stop_bits));
#else
    static_cast<void>(dn);
    static_cast<void>(at);
    static_cast<void>(to);
    return 0;
#endif
}

}  // namespace

// The DNs that nearly every export holds: plain ASCII, named types, one
// value per RDN, no escapes, quotes or hex. For those it writes what the full
// parser would, in one pass; for anything else it returns false and the full
// parser decides. Nothing it accepts needs escaping on the way out.
bool dn_normalizer::normalize_plain(std::string_view dn, std::string& out)
{
    // Only a type's canonical name can make the output longer than the DN,
    // by longest_growth at most, and every RDN but the last takes three bytes
    // at least, so this much room always suffices, with 16 bytes to spare for
    // copy_plain_run.
    const std::size_t room = dn.size() + (dn.size() / 3 + 1) * longest_growth + 32;
    if (plain_capacity_ < room) {
        plain_.reset(new char[room]);
        plain_capacity_ = room;
    }
    char* const start = plain_.get();
    char* to = start;
    std::size_t at = 0;
    skip_spaces(dn, at);
    while (at < dn.size()) {
        skip_spaces(dn, at);
        if (at == dn.size() || !is_alpha(dn[at]))
            return false;
        char* const type = to;
        while (at < dn.size() && is_keychar(dn[at]))
            *to++ = to_lower(dn[at++]);
        const std::string_view written(type, static_cast<std::size_t>(to - type));
        if (!is_frequent_type(written)) {
            const type_alias* alias = find_alias(written);
            // Values of types that ignore more than spaces go to the full parser.
            if (alias != nullptr && alias->rule != matching_rule::case_ignore)
                return false;
            if (alias != nullptr && alias->canonical != written) {
                std::memcpy(type, alias->canonical.data(), alias->canonical.size());
                to = type + alias->canonical.size();
            }
        }
        skip_spaces(dn, at);
        if (at == dn.size() || dn[at] != '=')
            return false;
        ++at;
        *to++ = '=';
        skip_spaces(dn, at);
        bool space_pending = false;
        bool started = false;
        while (at < dn.size() && dn[at] != ',' && dn[at] != ';') {
            // The bytes go after the space that a space before them leaves.
            char* const bytes_to = to + (space_pending ? 1 : 0);
            std::size_t run = copy_plain_run(dn, at, bytes_to);
            if (run == 0) {
                const auto c = static_cast<unsigned char>(dn[at]);
                if (c == ' ') {
                    space_pending = started;
                    ++at;
                    continue;
                }
                if (!is_plain_value_byte(c))
                    return false;
                *bytes_to = to_lower(static_cast<char>(c));
                run = 1;
            }
            if (space_pending)
                *to = ' ';
            to = bytes_to + run;
            at += run;
            space_pending = false;
            started = true;
        }
        if (at < dn.size()) {
            ++at;
            *to++ = ',';
            if (at == dn.size())
                return false;
        }
    }
    out.assign(start, static_cast<std::size_t>(to - start));
    return true;
}

std::string_view dn_normalizer::text(std::size_t begin, std::size_t end) const
{
    return std::string_view(text_.data() + begin, end - begin);
}

bool dn_normalizer::normalize(std::string_view value, std::string& out)
{
    return normalize(value, out, true);
}

bool dn_normalizer::normalize_without_shortcut(std::string_view value, std::string& out)
{
    return normalize(value, out, false);
}

bool dn_normalizer::normalize(std::string_view value, std::string& out, bool shortcut)
{
    std::size_t at = 0;
    skip_spaces(value, at);
    std::string_view dn = value.substr(at);
    if (!dn.empty() && dn.front() == ':') {
        at = 1;
        skip_spaces(dn, at);
        decoded_.clear();
        if (!decode_base64(dn.substr(at), decoded_))
            return false;
        dn = decoded_;
    } else if (!dn.empty() && dn.front() == '<') {
        return false;
    }
    if (shortcut && normalize_plain(dn, out))
        return true;
    if (std::memchr(dn.data(), '\0', dn.size()) != nullptr || !is_valid_utf8(dn))
        return false;
    if (!parse(dn))
        return false;
    write_dn(out);
    return true;
}

bool dn_normalizer::parse(std::string_view dn)
{
    avas_.clear();
    rdn_ends_.clear();
    text_.clear();
    std::size_t at = 0;
    skip_spaces(dn, at);
    if (at == dn.size())
        return true;
    for (;;) {
        attribute_value_assertion ava{};
        skip_spaces(dn, at);
        ava.type_begin = text_.size();
        if (!parse_type(dn, at, ava))
            return false;
        ava.type_end = text_.size();
        skip_spaces(dn, at);
        if (at == dn.size() || dn[at] != '=')
            return false;
        ++at;
        skip_spaces(dn, at);
        if (!parse_value(dn, at, ava))
            return false;
        avas_.push_back(ava);
        skip_spaces(dn, at);
        if (at == dn.size()) {
            rdn_ends_.push_back(avas_.size());
            return true;
        }
        const char separator = dn[at++];
        if (separator == ',' || separator == ';')
            rdn_ends_.push_back(avas_.size());
        else if (separator != '+')
            return false;
    }
}

// Appends the canonical name of the type at dn[at]: a known type's first
// name, a numeric OID as written, or any other name in lower case; and notes
// the type's matching rule in `ava`.
bool dn_normalizer::parse_type(std::string_view dn, std::size_t& at, attribute_value_assertion& ava)
{
    const std::size_t begin = text_.size();
    if (at < dn.size() && is_alpha(dn[at])) {
        const std::string_view prefix = dn.substr(at, 4);
        if ((prefix == "OID." || prefix == "oid.") && at + 4 < dn.size() && is_digit(dn[at + 4])) {
            at += 4;
        } else {
            while (at < dn.size() && is_keychar(dn[at]))
                text_.push_back(to_lower(dn[at++]));
            ava.rule = canonicalize_type(text_, begin);
            return true;
        }
    }
    const std::size_t oid_begin = at;
    if (!scan_numeric_oid(dn, at))
        return false;
    text_.append(dn.substr(oid_begin, at - oid_begin));
    ava.rule = canonicalize_type(text_, begin);
    return true;
}

// Appends the matching form of the value at dn[at]: the bytes of a '#' hex
// value in lower-case hex, or a string value with its escapes and quotes
// removed, prepared and folded by the rule of its type.
bool dn_normalizer::parse_value(std::string_view dn, std::size_t& at, attribute_value_assertion& ava)
{
    if (at < dn.size() && dn[at] == '#') {
        const std::size_t begin = ++at;
        while (at < dn.size() && is_hex_digit(dn[at]))
            ++at;
        if (at == begin || (at - begin) % 2 != 0)
            return false;
        ava.hex = true;
        ava.value_begin = text_.size();
        for (std::size_t i = begin; i < at; ++i)
            text_.push_back(to_lower(dn[i]));
        ava.value_end = text_.size();
        return true;
    }
    raw_.clear();
    const bool quoted = at < dn.size() && dn[at] == '"';
    if (quoted)
        ++at;
    for (;;) {
        if (at == dn.size()) {
            if (quoted)
                return false;
            break;
        }
        const char c = dn[at];
        if (quoted ? c == '"' : is_rdn_end(c))
            break;
        if (c == '\\') {
            if (!unescape(dn, at, raw_))
                return false;
            continue;
        }
        raw_.push_back(c);
        ++at;
    }
    if (quoted)
        ++at;
    if (!is_valid_utf8(raw_))
        return false;
    ava.hex = false;
    ava.value_begin = text_.size();
    fold_value(raw_, text_, ava.rule);
    ava.value_end = text_.size();
    return true;
}

void dn_normalizer::write_dn(std::string& out)
{
    auto key = [this](const attribute_value_assertion& ava) {
        return std::make_tuple(text(ava.type_begin, ava.type_end), ava.hex, text(ava.value_begin, ava.value_end));
    };
    out.clear();
    std::size_t first = 0;
    for (std::size_t rdn = 0; rdn < rdn_ends_.size(); ++rdn) {
        auto begin = avas_.begin() + static_cast<std::ptrdiff_t>(first);
        auto end = avas_.begin() + static_cast<std::ptrdiff_t>(rdn_ends_[rdn]);
        first = rdn_ends_[rdn];
        // The AVAs of one RDN are a set: order and repeats do not count.
        if (end - begin > 1) {
            std::sort(begin, end, [&](const auto& a, const auto& b) { return key(a) < key(b); });
            end = std::unique(begin, end, [&](const auto& a, const auto& b) { return key(a) == key(b); });
        }
        if (rdn > 0)
            out.push_back(',');
        for (auto ava = begin; ava != end; ++ava) {
            if (ava != begin)
                out.push_back('+');
            out.append(text(ava->type_begin, ava->type_end));
            out.push_back('=');
            if (ava->hex) {
                out.push_back('#');
                out.append(text(ava->value_begin, ava->value_end));
            } else {
                write_escaped(text(ava->value_begin, ava->value_end), out);
            }
        }
    }
}

std::optional<std::string> dn_normalize_esc(std::string_view value)
{
    dn_normalizer normalizer;
    std::string out;
    if (!normalizer.normalize(value, out))
        return std::nullopt;
    return out;
}

}  // namespace aclstrip::dn
