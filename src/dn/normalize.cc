// SPDX-License-Identifier: ISC
// The DN library: parse a DN, rewrite every part into its matching form,
// and write it out in one canonical spelling.
#include "dn/normalize.h"

#include "dn/attribute_types.h"
#include "dn/base64.h"
#include "dn/ber_string.h"
#include "dn/fold.h"
#include "dn/generalized_time.h"
#include "simd/ascii_case.h"
#include "simd/byte_match.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace aclstrip::dn {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

// The table's entry for a type written in lower case, or null for a type
// that is its own canonical name and matched ignoring case: the frequent
// ones are known without a search.
const type_alias* find_rewritten_type(std::string_view type)
{
    return is_frequent_type(type) ? nullptr : find_type(type);
}

// Replaces the type just appended to `text` with its canonical name and
// returns the type's entry in the table, or null for a type that matches
// as caseIgnoreMatch does.
const type_alias* canonicalize_type(std::string& text, std::size_t begin)
{
    const std::string_view type(text.data() + begin, text.size() - begin);
    const type_alias* alias = find_rewritten_type(type);
    if (alias != nullptr && alias->canonical != type)
        text.replace(begin, std::string::npos, alias->canonical);
    return alias;
}

// How the values of the type in the table's `alias` match; a type outside
// the table (null) matches as caseIgnoreMatch does.
void take_rule(const type_alias* alias, matching_rule& rule, bool& generalized_time)
{
    rule = alias != nullptr ? alias->rule : matching_rule::case_ignore;
    generalized_time = alias != nullptr && alias->generalized_time;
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

// Within quotes a backslash stands before the byte it quotes, whatever it
// is: servers read `"a\\qb"` as "aqb" and `"a\\41"` as "a41".
bool unquote(std::string_view dn, std::size_t& at, std::string& raw)
{
    if (at + 1 == dn.size())
        return false;
    raw.push_back(dn[at + 1]);
    at += 2;
    return true;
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
    if (dn.size() - at < 16)
        return 0;
    const bytes16 bytes = load16(dn.data() + at);
    const auto is = [bytes](char c) { return as_bytes16(bytes == splat16(static_cast<unsigned char>(c))); };
    const auto within = [bytes](unsigned char low, unsigned char high) { return within16(bytes, low, high); };
    // The controls, '"' '#', '+' ',', ';' '<' '=' '>', '\\', DEL, and bytes
    // from 0x80.
    const bytes16 not_plain = within(0x00, 0x1F) | within('"', '#') | within('+', ',') | within(';', '>') |
                              is('\\') | is('\x7F') | above_ascii16(bytes);
    const bytes16 spaces = is(' ');
    const bytes16 solid = ~(not_plain | spaces);
    const bytes16 inner_spaces = spaces & lanes_before16(solid) & lanes_after16(solid);
    const auto stop_bits = static_cast<std::uint32_t>(bits16((not_plain | spaces) & ~inner_spaces)) | 0x10000;
    store16(to, bytes + (within('A', 'Z') & splat16(0x20)));
    return static_cast<std::size_t>(std::countr_zero(stop_bits));
}

// A value of Name And Optional UID ends in '#' and a bit string ('0101'B)
// when it has one; a '#' that a backslash escapes belongs to the DN. Returns
// whether the value ends so, with `name` set to the DN and `bits` to the
// binary digits.
bool split_unique_identifier(std::string_view value, std::string_view& name, std::string_view& bits)
{
    const std::size_t sharp = value.rfind('#');
    if (sharp == std::string_view::npos)
        return false;
    const std::string_view uid = value.substr(sharp + 1);
    if (uid.size() < 3 || uid.front() != '\'' || uid[uid.size() - 2] != '\'' || to_lower(uid.back()) != 'b')
        return false;
    const std::string_view digits = uid.substr(1, uid.size() - 3);
    if (digits.find_first_not_of("01") != std::string_view::npos)
        return false;
    std::size_t backslashes = 0;
    while (backslashes < sharp && value[sharp - 1 - backslashes] == '\\')
        ++backslashes;
    if (backslashes % 2 != 0)
        return false;
    name = value.substr(0, sharp);
    bits = digits;
    return true;
}

// The type of a plain RDN at dn[at], written at `to` as its canonical name
// in lower case, with `to` moved past it. False for what the full parser
// must see: a type that is no name, or one whose values ignore more than
// spaces and case.
bool copy_plain_type(std::string_view dn, std::size_t& at, char*& to)
{
    if (at == dn.size() || !is_alpha(dn[at]))
        return false;
    char* const type = to;
    while (at < dn.size() && is_keychar(dn[at]))
        *to++ = to_lower(dn[at++]);
    const std::string_view written(type, static_cast<std::size_t>(to - type));
    const type_alias* alias = find_rewritten_type(written);
    if (alias == nullptr)
        return true;
    if (alias->rule != matching_rule::case_ignore || alias->generalized_time)
        return false;
    if (alias->canonical != written) {
        std::memcpy(type, alias->canonical.data(), alias->canonical.size());
        to = type + alias->canonical.size();
    }
    return true;
}

// The value of a plain RDN from dn[at] up to its separator or the end,
// written at `to` in lower case with its outer spaces dropped and inner runs
// of spaces made one. False at the first byte that is not plain.
bool copy_plain_value(std::string_view dn, std::size_t& at, char*& to)
{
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
    return true;
}

}  // namespace

// The DNs that nearly every export holds: plain ASCII, named types, one
// value per RDN, no escapes, quotes or hex. For those it writes what the full
// parser would, in one pass; for anything else it returns false and the full
// parser decides. Nothing it accepts needs escaping on the way out.
bool dn_normalizer::normalize_plain(std::string_view dn, std::string& out)
{
    // Only a type's canonical name can make the output longer than the DN,
    // by longest_type_growth at most, and every RDN but the last takes three bytes
    // at least, so this much room always suffices, with 16 bytes to spare for
    // copy_plain_run.
    const std::size_t room = dn.size() + (dn.size() / 3 + 1) * longest_type_growth + 32;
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
        if (!copy_plain_type(dn, at, to))
            return false;
        skip_spaces(dn, at);
        if (at == dn.size() || dn[at] != '=')
            return false;
        ++at;
        *to++ = '=';
        skip_spaces(dn, at);
        if (!copy_plain_value(dn, at, to))
            return false;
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

bool dn_normalizer::read_value(std::string_view value, std::string_view& bytes)
{
    if (!value.empty() && value.back() == '\r')
        value.remove_suffix(1);
    std::size_t at = 0;
    skip_spaces(value, at);
    bytes = value.substr(at);
    if (!bytes.empty() && bytes.front() == '<')
        return false;
    if (bytes.empty() || bytes.front() != ':')
        return true;
    decoded_.clear();
    if (!decode_base64(bytes.substr(1), decoded_))
        return false;
    bytes = decoded_;
    return true;
}

bool dn_normalizer::normalize(std::string_view value, std::string& out, bool shortcut)
{
    std::string_view dn;
    return read_value(value, dn) && normalize_text(dn, out, shortcut);
}

bool dn_normalizer::normalize_text(std::string_view dn, std::string& out, bool shortcut)
{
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
            take_rule(canonicalize_type(text_, begin), ava.rule, ava.generalized_time);
            return true;
        }
    }
    const std::size_t oid_begin = at;
    if (!scan_numeric_oid(dn, at))
        return false;
    text_.append(dn.substr(oid_begin, at - oid_begin));
    take_rule(canonicalize_type(text_, begin), ava.rule, ava.generalized_time);
    return true;
}

// Appends the matching form of the value at dn[at]: a string value with
// its escapes and quotes removed, prepared and compared by the rule of its
// type, or a '#' hex value as parse_hex_value reads it.
bool dn_normalizer::parse_value(std::string_view dn, std::size_t& at, attribute_value_assertion& ava)
{
    if (at < dn.size() && dn[at] == '#')
        return parse_hex_value(dn, at, ava);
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
            if (!(quoted ? unquote(dn, at, raw_) : unescape(dn, at, raw_)))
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
    append_string_value(raw_, ava);
    return true;
}

// A '#' hex value holds the BER encoding of the value: one of a string type
// is that string, and matches as if it were written as one; any other
// stays bytes, written in lower-case hex.
bool dn_normalizer::parse_hex_value(std::string_view dn, std::size_t& at, attribute_value_assertion& ava)
{
    const std::size_t begin = ++at;
    while (at < dn.size() && is_hex_digit(dn[at]))
        ++at;
    if (at == begin || (at - begin) % 2 != 0)
        return false;
    raw_.clear();
    for (std::size_t i = begin; i < at; i += 2)
        raw_.push_back(static_cast<char>(hex_value(dn[i]) * 16 + hex_value(dn[i + 1])));
    decoded_string_.clear();
    if (decode_ber_string(raw_, decoded_string_)) {
        append_string_value(decoded_string_, ava);
        return true;
    }
    ava.hex = true;
    ava.value_begin = text_.size();
    for (std::size_t i = begin; i < at; ++i)
        text_.push_back(to_lower(dn[i]));
    ava.value_end = text_.size();
    return true;
}

// A value that names an entry is compared as a DN when it is one, or when
// it folds into one (a fullwidth letter in a type, say), and as its folded
// string when not, so that its matching form is a DN exactly when a DN is
// what the form reads as.
void dn_normalizer::append_string_value(std::string_view value, attribute_value_assertion& ava)
{
    ava.hex = false;
    ava.value_begin = text_.size();
    // An instant is read from the folded value, so that values that fold
    // alike (a fullwidth digit, a soft hyphen) still compare alike.
    if (ava.generalized_time) {
        folded_value_.clear();
        fold_value(value, folded_value_, ava.rule);
        if (!append_generalized_time(folded_value_, text_))
            text_.append(folded_value_);
        ava.value_end = text_.size();
        return;
    }
    const bool names_an_entry =
        ava.rule == matching_rule::distinguished_name || ava.rule == matching_rule::name_and_optional_uid;
    if (!names_an_entry) {
        fold_value(value, text_, ava.rule);
    } else if (!append_dn_value(value, ava.rule)) {
        folded_value_.clear();
        fold_value(value, folded_value_, ava.rule);
        if (!append_dn_value(folded_value_, ava.rule))
            text_.append(folded_value_);
    }
    ava.value_end = text_.size();
}

// Appends a value of DN syntax as its normalized DN, and one of Name And
// Optional UID as that, '#' and its bit string; returns false, with nothing
// appended, when the value is no DN, which is then compared as a string.
// A DN within a value is normalized by a normalizer of its own, one level
// deeper; past the deepest level values are compared as strings, so that
// the work and the canonical form stay linear in the length of the DN
// however the values nest.
bool dn_normalizer::append_dn_value(std::string_view value, matching_rule rule)
{
    if (depth_ == deepest_dn_value)
        return false;
    std::string_view name = value;
    std::string_view bits;
    const bool has_uid =
        rule == matching_rule::name_and_optional_uid && split_unique_identifier(value, name, bits);
    if (!inner_) {
        inner_ = std::make_unique<dn_normalizer>();
        inner_->depth_ = depth_ + 1;
    }
    if (!inner_->normalize_text(name, inner_dn_, true))
        return false;
    unique_bits_.assign(bits);
    const bool ends_in_uid =
        has_uid || (rule == matching_rule::name_and_optional_uid && split_folded_unique_identifier());
    text_.append(inner_dn_);
    if (ends_in_uid) {
        text_.append("#'");
        text_.append(unique_bits_);
        text_.append("'B");
    }
    return true;
}

// A value that ends in a bit string only once it is folded (a blank or a
// fullwidth letter after it, say, or a '#' that the DN escapes) has it
// taken off its normalized DN, so that its matching form reads the same
// when it is normalized again. That leans to "equal": the server would read
// such a value as a DN alone.
bool dn_normalizer::split_folded_unique_identifier()
{
    std::string_view name;
    std::string_view bits;
    if (!split_unique_identifier(inner_dn_, name, bits))
        return false;
    const std::string dn(name);
    const std::string digits(bits);
    if (!inner_->normalize_text(dn, inner_dn_, true))
        return false;
    unique_bits_ = digits;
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
