// SPDX-License-Identifier: ISC
// The DN library: parse a DN, rewrite every part into its matching form,
// and write it out in one canonical spelling.
#include "dn/normalize.h"

#include "dn/attribute_types.h"
#include "dn/base64.h"
#include "dn/dn_syntax.h"
#include "dn/fold.h"
#include "simd/ascii_case.h"
#include "simd/byte_match.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace aclstrip::dn {
namespace {

// The rereading a DN may take: four times its length, and some for short
// ones. No DN that a server writes comes near it: a value is read again
// only when it holds no DN until it is folded.
constexpr std::size_t rereading_per_byte = 4;
constexpr std::size_t rereading_floor = 256;

void skip_spaces(std::string_view dn, std::size_t& at)
{
    while (at < dn.size() && dn[at] == ' ')
        ++at;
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
    if (!read_value(value, dn))
        return false;
    budget_ = {rereading_per_byte * dn.size() + rereading_floor, false};
    reader_.use_budget(&budget_);
    return normalize_text(dn, out, shortcut) && !budget_.spent;
}

bool dn_normalizer::normalize_text(std::string_view dn, std::string& out, bool shortcut)
{
    if (shortcut && normalize_plain(dn, out))
        return true;
    if (std::memchr(dn.data(), '\0', dn.size()) != nullptr || !is_valid_utf8(dn))
        return false;
    if (!reader_.read(dn))
        return false;
    reader_.write(out);
    return true;
}

bool dn_normalizer::normalize_dn(std::string_view dn, std::string& out)
{
    return normalize_text(dn, out, true);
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
