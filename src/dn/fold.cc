// SPDX-License-Identifier: ISC
// Unicode work for attribute values: UTF-8 checks and string preparation.
// This is the one file that speaks to ICU.
#include "dn/fold.h"

#include "simd/ascii_case.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/udata.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <vector>

namespace aclstrip::dn {
namespace {

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// ICU must not see a C++ exception pass through it, so a failed append is
// remembered here and thrown once ICU has returned.
class appending_sink final : public icu::ByteSink {
public:
    explicit appending_sink(std::string& out) : out_(out) {}

    void Append(const char* bytes, int32_t n) override
    {
        if (out_of_memory)
            return;
        try {
            out_.append(bytes, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    }

    bool out_of_memory = false;

private:
    std::string& out_;
};

void throw_if_failed(UErrorCode status)
{
    // The normalizer's data is built into the library and the input has been
    // checked, so the one failure that can happen is a failed allocation.
    if (U_FAILURE(status))
        throw std::bad_alloc();
}

// By default ICU looks for each piece of data as a file under $ICU_DATA
// before it looks in the data linked into it, so a file there could change
// which values match, and a damaged one could crash the run. Debian's ICU
// links all of its data in (libicudata), so no file is ever needed. (An ICU
// built with only a stub linked in would still look for its one archive,
// icudtNNl.dat, in the data directory; this setting does not stop that.)
bool use_only_linked_in_data()
{
    UErrorCode status = U_ZERO_ERROR;
    udata_setFileAccess(UDATA_NO_FILES, &status);
    return U_SUCCESS(status);
}

// One of ICU's normalizers, such as icu::Normalizer2::getNFKDInstance.
const icu::Normalizer2& icu_normalizer(const icu::Normalizer2* (*instance)(UErrorCode&))
{
    // Set before ICU loads its first data, once.
    [[maybe_unused]] static const bool only_linked_in_data = use_only_linked_in_data();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    throw_if_failed(status);
    return *normalizer;
}

const icu::Normalizer2& nfkc_casefold_normalizer() { return icu_normalizer(icu::Normalizer2::getNFKCCasefoldInstance); }
const icu::Normalizer2& nfkd_normalizer() { return icu_normalizer(icu::Normalizer2::getNFKDInstance); }

void normalize_utf8(const icu::Normalizer2& normalizer, std::string_view value, std::string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    appending_sink sink(out);
    normalizer.normalizeUTF8(0, icu::StringPiece(value.data(), static_cast<int32_t>(value.size())), sink, nullptr,
                             status);
    if (sink.out_of_memory)
        throw std::bad_alloc();
    throw_if_failed(status);
}

constexpr UChar32 mapped_to_nothing = -1;

// What a code point of a value becomes before folding. Directory servers
// prepare a value so (RFC 4518, section 2.2): line breaks, tabs and every
// separator are a space; controls, format characters and the marks that
// only guide hyphenation or glyph choice are nothing. Mapping leans to
// "equal": a character that one server keeps and another drops is dropped.
UChar32 prepared(UChar32 c)
{
    if (c >= 0x20 && c < 0x7F)
        return c;
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return ' ';
    switch (c) {
    case 0x00AD:  // soft hyphen
    case 0x034F:  // combining grapheme joiner
    case 0x1806:  // Mongolian todo soft hyphen
    case 0x180B: case 0x180C: case 0x180D:  // Mongolian variation selectors
    case 0x200B:  // zero width space
    case 0xFFFC:  // object replacement character
        return mapped_to_nothing;
    default:
        break;
    }
    if (c >= 0xFE00 && c <= 0xFE0F)  // variation selectors
        return mapped_to_nothing;
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
        return mapped_to_nothing;
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return ' ';
    default:
        return c;
    }
}

// The same mapping and case folding for every ASCII byte, -1 for nothing.
constexpr std::array<signed char, 0x80> ascii_prepared = [] {
    std::array<signed char, 0x80> table{};
    for (int c = 0; c < 0x80; ++c) {
        if (c >= 0x09 && c <= 0x0D)
            table[c] = ' ';
        else if (c < 0x20 || c == 0x7F)
            table[c] = -1;
        else
            table[c] = static_cast<signed char>(to_lower(static_cast<char>(c)));
    }
    return table;
}();

// `value` with every code point mapped, in `scratch` when anything changes.
std::string_view map_characters(std::string_view value, std::string& scratch)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const auto length = static_cast<int32_t>(value.size());
    bool changed = false;
    for (int32_t i = 0; i < length;) {
        const int32_t begin = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const UChar32 mapped = prepared(c);
        if (mapped == c) {
            if (changed)
                scratch.append(value.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
            continue;
        }
        if (!changed) {
            scratch.assign(value.substr(0, static_cast<std::size_t>(begin)));
            changed = true;
        }
        if (mapped == ' ')
            scratch.push_back(' ');
    }
    return changed ? std::string_view(scratch) : value;
}

// Removes each U+0307 COMBINING DOT ABOVE that stands on an "i" or "I"
// with no other mark of its class or a starter between: the dot that U+0130
// (capital I with dot above) leaves once decomposed, and the one an "i"
// already has. A second dot goes too, as it would when the text is folded
// again. Servers lower U+0130 to a plain "i" and case folding gives
// "i" and the dot, so "i", "I", U+0130 and "i" with the dot written out
// are all made one. `text` is decomposed, so marks stand in their
// canonical order.
void drop_dot_above_after_i(std::string& text)
{
    constexpr std::string_view dot_above = "\xCC\x87";  // U+0307
    if (text.find(dot_above) == std::string::npos)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::size_t kept = 0;
    bool after_i = false;
    for (int32_t i = 0; i < length;) {
        const int32_t begin = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const uint8_t combining_class = u_getCombiningClass(c);
        if (c == 0x0307 && after_i)
            continue;
        if (combining_class == 0)
            after_i = c == 'i' || c == 'I';
        else if (combining_class == 230)
            after_i = false;
        for (int32_t at = begin; at < i; ++at)
            text[kept++] = text[static_cast<std::size_t>(at)];
    }
    text.resize(kept);
}

// Drops leading and trailing spaces of out[from..] and folds inner runs to one.
void squeeze_spaces(std::string& out, std::size_t from)
{
    std::size_t kept = from;
    bool pending_space = false;
    for (std::size_t i = from; i < out.size(); ++i) {
        const char c = out[i];
        if (c == ' ') {
            pending_space = kept > from;
            continue;
        }
        if (pending_space)
            out[kept++] = ' ';
        pending_space = false;
        out[kept++] = c;
    }
    out.resize(kept);
}

// The hyphens that telephoneNumberMatch ignores, in UTF-8; after NFKC the
// small and the fullwidth hyphen-minus are '-' and the non-breaking hyphen
// is U+2010, but all are listed so that the set reads as the rule does.
constexpr std::string_view telephone_hyphens[] = {
    "-",              // U+002D hyphen-minus
    "\xD6\x8A",       // U+058A Armenian hyphen
    "\xE2\x80\x90",   // U+2010 hyphen
    "\xE2\x80\x91",   // U+2011 non-breaking hyphen
    "\xE2\x88\x92",   // U+2212 minus sign
    "\xEF\xB9\xA3",   // U+FE63 small hyphen-minus
    "\xEF\xBC\x8D",   // U+FF0D fullwidth hyphen-minus
};

std::size_t hyphen_length(std::string_view text)
{
    for (std::string_view hyphen : telephone_hyphens)
        if (text.substr(0, hyphen.size()) == hyphen)
            return hyphen.size();
    return 0;
}

// Removes every space of out[from..], and every hyphen too for telephone
// numbers. No lead byte of a hyphen is a UTF-8 continuation byte, so a
// hyphen is only ever found where a character starts.
void remove_spaces(std::string& out, std::size_t from, bool hyphens_too)
{
    std::size_t kept = from;
    for (std::size_t i = from; i < out.size();) {
        if (out[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t hyphen = hyphens_too ? hyphen_length(std::string_view(out).substr(i)) : 0;
        if (hyphen > 0) {
            i += hyphen;
            continue;
        }
        out[kept++] = out[i++];
    }
    out.resize(kept);
}

void drop_insignificant(std::string& out, std::size_t from, matching_rule rule)
{
    switch (rule) {
    case matching_rule::case_ignore:
    case matching_rule::case_ignore_list:
    case matching_rule::distinguished_name:
    case matching_rule::name_and_optional_uid:
        squeeze_spaces(out, from);
        return;
    case matching_rule::numeric_string:
        remove_spaces(out, from, false);
        return;
    case matching_rule::telephone_number:
        remove_spaces(out, from, true);
        return;
    }
}

// A run of more marks than this (code points that attach to the one before,
// or that case folding removes, so that the marks around them meet) is put in
// canonical order here rather than by ICU, whose insertion sort takes time in
// the square of a run's length. Real text has a few marks on a letter; the
// stream-safe text format of Unicode allows 30 in a row.
constexpr std::size_t longest_run_for_icu = 30;

// The cheapest way to fold `text` (mapped already) that gives the answer of
// the two passes. One pass of NFKC case folding is enough where the
// decomposition would move no mark, that is where every two neighbours have
// a normalization boundary between them, and no dot above can meet an "i".
// Most text beyond ASCII is letters that each start anew, so the boundary
// after a code point is looked up only before one that might attach to it,
// and whether folding removes a code point only within a run of marks.
fold_route cheapest_route(std::string_view text)
{
    const icu::Normalizer2& nfkd = nfkd_normalizer();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    bool marks_may_move = false;
    UChar32 previous = 0;
    std::size_t run = 0;
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            previous = bytes[i++];
            run = 0;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const bool boundary_before = nfkd.hasBoundaryBefore(c);
        if (c == 0x0130 || c == 0x0307 || (!boundary_before && !nfkd.hasBoundaryAfter(previous)))
            marks_may_move = true;
        previous = c;
        if (boundary_before && (run == 0 || !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)))
            run = 0;
        else if (++run > longest_run_for_icu)
            return fold_route::sorted_marks;
    }
    return marks_may_move ? fold_route::icu_passes : fold_route::one_pass;
}

void append_utf8(std::string& out, UChar32 c)
{
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    out.append(bytes, static_cast<std::size_t>(length));
}

// A run of marks, each held as its combining class above its code point, so
// that comparing the classes is comparing the top bytes.
class run_of_marks {
public:
    void add(UChar32 c, uint8_t combining_class) { marks_.push_back(uint32_t{combining_class} << 24 | uint32_t(c)); }

    // Appends the run to `out` in canonical order, and empties it.
    void append_sorted(std::string& out)
    {
        std::stable_sort(marks_.begin(), marks_.end(), [](uint32_t a, uint32_t b) { return a >> 24 < b >> 24; });
        for (uint32_t mark : marks_)
            append_utf8(out, static_cast<UChar32>(mark & 0xFFFFFF));
        marks_.clear();
    }

private:
    std::vector<uint32_t> marks_;
};

// Appends to `out` what `normalizer` maps `text` to when it decomposes it:
// each code point's mapping, then every run of marks in canonical order,
// which a stable sort by combining class gives in n log n time however long
// the run is. The mappings are ICU's own, looked up one code point at a time.
void decompose_sorting_marks(const icu::Normalizer2& normalizer, std::string_view text, std::string& out)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    run_of_marks run;
    const auto add = [&](UChar32 c) {
        const uint8_t combining_class = u_getCombiningClass(c);
        if (combining_class != 0) {
            run.add(c, combining_class);
            return;
        }
        run.append_sorted(out);
        append_utf8(out, c);
    };
    icu::UnicodeString mapping;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (!normalizer.getDecomposition(c, mapping)) {
            add(c);
            continue;
        }
        if (mapping.isBogus())
            throw std::bad_alloc();
        for (int32_t at = 0; at < mapping.length();) {
            const UChar32 part = mapping.char32At(at);
            at += U16_LENGTH(part);
            add(part);
        }
    }
    run.append_sorted(out);
}

// Folding text that is not yet decomposed would make the result depend on
// the order of marks that Unicode counts as one text: U+0345 (the Greek
// ypogegrammeni) folds to a letter, so the marks after it would stand on
// that letter in one order and on the letter before in another. Folding the
// compatibility decomposition gives every canonically equivalent spelling
// one result, and costs nothing on plain ASCII, which never gets here.
void fold_text(std::string_view value, std::string& out, fold_route route)
{
    std::string mapped;
    const std::string_view text = map_characters(value, mapped);
    if (route == fold_route::cheapest)
        route = cheapest_route(text);
    std::string decomposed;
    switch (route) {
    case fold_route::cheapest:
    case fold_route::one_pass:
        normalize_utf8(nfkc_casefold_normalizer(), text, out);
        return;
    case fold_route::icu_passes:
        normalize_utf8(nfkd_normalizer(), text, decomposed);
        drop_dot_above_after_i(decomposed);
        normalize_utf8(nfkc_casefold_normalizer(), decomposed, out);
        return;
    case fold_route::sorted_marks: {
        // The case folding's own mappings are applied and ordered here too,
        // since a mark that folds to nothing brings the marks around it
        // together into one run; what is left for ICU is then composition.
        decompose_sorting_marks(nfkd_normalizer(), text, decomposed);
        drop_dot_above_after_i(decomposed);
        std::string folded;
        decompose_sorting_marks(nfkc_casefold_normalizer(), decomposed, folded);
        normalize_utf8(nfkc_casefold_normalizer(), folded, out);
        return;
    }
    }
}

// One line of a Postal Address value with its escapes removed: "\24"
// stands for '$' and "\5C" for a backslash in a line; any other backslash
// is itself.
std::string_view unescaped_line(std::string_view line, std::string& scratch)
{
    if (line.find('\\') == std::string_view::npos)
        return line;
    scratch.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::string_view escape = line.substr(i, 3);
        if (escape == "\\24") {
            scratch.push_back('$');
            i += 2;
        } else if (escape == "\\5C" || escape == "\\5c") {
            scratch.push_back('\\');
            i += 2;
        } else {
            scratch.push_back(line[i]);
        }
    }
    return scratch;
}

// Escapes the '$' and backslashes of the folded line at out[from..] again,
// so that they stay apart from the separators.
void escape_line(std::string& out, std::size_t from)
{
    std::size_t specials = 0;
    for (std::size_t i = from; i < out.size(); ++i)
        specials += out[i] == '$' || out[i] == '\\';
    if (specials == 0)
        return;
    std::string line = out.substr(from);
    out.resize(from);
    for (char c : line) {
        if (c == '$')
            out.append("\\24");
        else if (c == '\\')
            out.append("\\5C");
        else
            out.push_back(c);
    }
}

// caseIgnoreListMatch: the lines between the '$' separators, each folded by
// caseIgnoreMatch, so that the spaces around a separator do not count.
void fold_list(std::string_view value, std::string& out)
{
    std::string scratch;
    for (;;) {
        const std::size_t separator = value.find('$');
        const std::size_t from = out.size();
        fold_value(unescaped_line(value.substr(0, separator), scratch), out, matching_rule::case_ignore);
        escape_line(out, from);
        if (separator == std::string_view::npos)
            return;
        out.push_back('$');
        value.remove_prefix(separator + 1);
    }
}

}  // namespace

bool is_valid_utf8(std::string_view text)
{
    if (is_ascii(text))
        return true;
    if (text.size() > INT32_MAX)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

void fold_value(std::string_view value, std::string& out, matching_rule rule)
{
    if (rule == matching_rule::case_ignore_list) {
        fold_list(value, out);
        return;
    }
    if (!is_ascii(value)) {
        fold_value_with_icu(value, out, rule);
        return;
    }
    const std::size_t from = out.size();
    for (char c : value) {
        const signed char prepared_byte = ascii_prepared[static_cast<unsigned char>(c)];
        if (prepared_byte >= 0)
            out.push_back(static_cast<char>(prepared_byte));
    }
    drop_insignificant(out, from, rule);
}

void fold_value_with_icu(std::string_view value, std::string& out, matching_rule rule, fold_route route)
{
    if (rule == matching_rule::case_ignore_list) {
        fold_list(value, out);
        return;
    }
    const std::size_t from = out.size();
    fold_text(value, out, route);
    const std::size_t folded = out.size();
    drop_insignificant(out, from, rule);
    // Spaces and hyphens taken from within the text can bring a mark to a
    // letter that it composes with, or a dot above to an "i", so the text
    // is folded once more: the matching form is then its own matching form.
    const bool removes_within = rule == matching_rule::numeric_string || rule == matching_rule::telephone_number;
    if (removes_within && out.size() != folded && !is_ascii(std::string_view(out).substr(from))) {
        const std::string once = out.substr(from);
        out.resize(from);
        fold_text(once, out, route);
        drop_insignificant(out, from, rule);
    }
}

}  // namespace aclstrip::dn
