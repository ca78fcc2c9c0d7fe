// SPDX-License-Identifier: ISC
#include "dn/fold.h"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace aclstrip::dn {
namespace {

std::string utf8_of(std::initializer_list<UChar32> code_points)
{
    std::string text;
    for (UChar32 c : code_points) {
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        text.append(bytes, static_cast<std::size_t>(length));
    }
    return text;
}

std::string nfd_of(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    std::string decomposed;
    icu::StringByteSink<std::string> sink(&decomposed);
    nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return decomposed;
}

std::string folded(const std::string& text)
{
    std::string out;
    fold_value(text, out);
    return out;
}

// Each text folds as its canonical decomposition does, whatever the order
// its marks are written in, and its matching form is its own matching form;
// returns how many fail.
int count_order_faults(const std::string& text)
{
    const std::string decomposed = nfd_of(text);
    const std::string once = folded(text);
    if (once == folded(decomposed) && folded(once) == once)
        return 0;
    ADD_FAILURE() << testing::PrintToString(text) << " folds unlike its decomposition, or not to a fixed point";
    return 1;
}

std::vector<UChar32> marks()
{
    std::vector<UChar32> found;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c)
        if (u_getCombiningClass(c) != 0)
            found.push_back(c);
    return found;
}

TEST(fold_value, plain_ascii_shortcut_gives_icus_answer)
{
    for (matching_rule rule :
         {matching_rule::case_ignore, matching_rule::numeric_string, matching_rule::telephone_number}) {
        std::string all_ascii;
        for (int c = 0; c < 0x80; ++c) {
            const std::string one = "a" + std::string(1, static_cast<char>(c)) + "b";
            all_ascii += one;
            std::string fast, icu;
            fold_value(one, fast, rule);
            fold_value_with_icu(one, icu, rule);
            EXPECT_EQ(fast, icu) << "byte " << c;
        }
        std::string fast, icu;
        fold_value(all_ascii, fast, rule);
        fold_value_with_icu(all_ascii, icu, rule);
        EXPECT_EQ(fast, icu);
    }
}

TEST(fold_value, maps_line_breaks_to_spaces_and_drops_what_carries_no_meaning)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        // Become a space.
        {"a\tb", "a b"},
        {"a\nb", "a b"},
        {"a\vb", "a b"},
        {"a\fb", "a b"},
        {"a\rb", "a b"},
        {"a\xC2\x85" "b", "a b"},             // NEL
        {"a\xE2\x80\xA8" "b", "a b"},         // line separator
        {"a\xE2\x80\xA9" "b", "a b"},         // paragraph separator
        {"a\xE1\x9A\x80" "b", "a b"},         // Ogham space mark, which NFKC keeps
        {"\t a \r\n", "a"},                   // and then count as spaces
        {"a\t\t b", "a b"},
        // Become nothing.
        {"a\x01" "b", "ab"},
        {"a\x1F" "b", "ab"},
        {"a\x7F" "b", "ab"},
        {"a\xC2\x80" "b", "ab"},               // C1 controls
        {"a\xC2\x9F" "b", "ab"},
        {"a\xC2\xAD" "b", "ab"},               // soft hyphen
        {"a\xCD\x8F" "b", "ab"},               // combining grapheme joiner
        {"a\xDB\x9D" "b", "ab"},               // Arabic end of ayah
        {"a\xE1\xA0\x86" "b", "ab"},          // Mongolian todo soft hyphen
        {"a\xE1\xA0\x8B" "b", "ab"},          // Mongolian variation selector
        {"a\xE1\xA0\x8E" "b", "ab"},          // Mongolian vowel separator
        {"a\xE2\x80\x8B" "b", "ab"},          // zero width space
        {"a\xE2\x80\x8D" "b", "ab"},          // zero width joiner
        {"a\xE2\x80\xAE" "b", "ab"},          // right-to-left override
        {"a\xE2\x81\xA0" "b", "ab"},          // word joiner
        {"a\xEF\xB8\x8F" "b", "ab"},          // variation selector 16
        {"a\xEF\xBB\xBF" "b", "ab"},          // byte order mark
        {"a\xEF\xBF\xB9" "b", "ab"},          // interlinear annotation anchor
        {"a\xEF\xBF\xBC" "b", "ab"},          // object replacement character
        {"a\xF0\x9D\x85\xB3" "b", "ab"},     // musical symbol begin beam
        {"a\xF3\xA0\x80\x81" "b", "ab"},     // language tag
        {"\x01 a", "a"},                       // the space left first is leading
        // Neighbours that stay.
        {"a\xE1\xA0\x87" "b", "a\xE1\xA0\x87" "b"},    // Mongolian sibe syllable boundary marker
        {"a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},    // replacement character
        {"a\xEF\xBF\xBF" "b", "a\xEF\xBF\xBF" "b"},    // a noncharacter is no control
        {"a-b", "a-b"},
        {"a\xE2\x80\x90" "b", "a\xE2\x80\x90" "b"},    // hyphen
    };
    for (const auto& [value, folded] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(value)));
        std::string out;
        fold_value(value, out);
        EXPECT_EQ(out, folded);
    }
}

TEST(fold_value, numeric_strings_ignore_spaces_and_telephone_numbers_hyphens_too)
{
    struct rule_case {
        std::string_view value;
        matching_rule rule;
        std::string_view folded;
    };
    const rule_case cases[] = {
        {" 12  34 ", matching_rule::numeric_string, "1234"},
        {"1\t2\xE3\x80\x80" "3", matching_rule::numeric_string, "123"},  // mapped and NFKC spaces
        {"1-2", matching_rule::numeric_string, "1-2"},
        {"+1 555-0100", matching_rule::telephone_number, "+15550100"},
        {"1\xD6\x8A" "2", matching_rule::telephone_number, "12"},           // Armenian hyphen
        {"1\xE2\x80\x90" "2", matching_rule::telephone_number, "12"},      // hyphen
        {"1\xE2\x80\x91" "2", matching_rule::telephone_number, "12"},      // non-breaking hyphen
        {"1\xE2\x88\x92" "2", matching_rule::telephone_number, "12"},      // minus sign
        {"1\xEF\xB9\xA3" "2", matching_rule::telephone_number, "12"},      // small hyphen-minus
        {"1\xEF\xBC\x8D" "2", matching_rule::telephone_number, "12"},      // fullwidth hyphen-minus
        {"Ext-A", matching_rule::telephone_number, "exta"},                  // still case-insensitive
        {"1\xE2\x80\x93" "2", matching_rule::telephone_number, "1\xE2\x80\x93" "2"},  // an en dash stays
        {"1_2.3", matching_rule::telephone_number, "1_2.3"},
        {" a  b ", matching_rule::case_ignore, "a b"},
        // A mark that the removed space kept apart composes, and a dot above
        // that comes to an i goes, so that folding again changes nothing.
        {"\xCE\xB1\xCD\x85 \xCD\x82", matching_rule::telephone_number, "\xCE\xB1\xE1\xBF\x96"},
        {"i-\xCC\x87", matching_rule::telephone_number, "i"},
        {"e \xCC\x81", matching_rule::numeric_string, "\xC3\xA9"},
        {"e \xCC\x81", matching_rule::case_ignore, "e \xCC\x81"},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
        std::string out = "kept:";
        fold_value(c.value, out, c.rule);
        EXPECT_EQ(out, "kept:" + std::string(c.folded));
        std::string again;
        fold_value(c.folded, again, c.rule);
        EXPECT_EQ(again, c.folded);
    }
}

TEST(fold_value, folds_each_line_of_a_list)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"1 Main St $ Town", "1 main st$town"},
        {" A  B $C$ D ", "a b$c$d"},
        {"a$$b", "a$$b"},                          // an empty line stays a line
        {"$", "$"},
        {"", ""},
        {"a\\24b$c", "a\\24b$c"},                  // an escaped '$' is no separator
        {"a\\5cb", "a\\5Cb"},                      // an escaped backslash, in one spelling
        {"a\\b", "a\\5Cb"},                        // a lone backslash is itself
        {"a\xEF\xBC\x84" "b", "a\\24b"},           // a fullwidth '$' folds within its line
        {"\xC3\x89 $ \xC3\xA9", "\xC3\xA9$\xC3\xA9"},
    };
    for (const auto& [value, folded_value] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(value)));
        std::string out = "kept:";
        fold_value(value, out, matching_rule::case_ignore_list);
        EXPECT_EQ(out, "kept:" + std::string(folded_value));
        std::string again;
        fold_value(folded_value, again, matching_rule::case_ignore_list);
        EXPECT_EQ(again, folded_value);
    }
}

TEST(fold_value, folds_case_compatibility_forms_and_spaces)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  A   B  ", "a b"},
        {"\xC3\x89mile", "\xC3\xA9mile"},                  // É -> é
        {"E\xCC\x81mile", "\xC3\xA9mile"},                  // E + combining acute -> é
        {"Stra\xC3\x9F" "e", "strasse"},                    // ß folds to ss
        {"a\xC2\xA0\xE3\x80\x80" "b", "a b"},              // no-break and ideographic space
        {"\xEF\xAC\x81le", "file"},                         // the fi ligature
    };
    for (const auto& [value, folded] : cases) {
        std::string out = "kept:";
        fold_value(value, out);
        EXPECT_EQ(out, "kept:" + std::string(folded));
    }
}

// Every code point folds as its canonical decomposition does, so that the
// mapping of characters before folding keeps canonically equivalent text
// equivalent.
TEST(fold_value, every_code_point_folds_as_its_decomposition)
{
    int faults = 0;
    for (UChar32 c = 0; c <= 0x10FFFF && faults < 20; ++c)
        if (!U_IS_SURROGATE(c))
            faults += count_order_faults(utf8_of({'a', c, 'b'}));
}

// Two marks in both orders on bases where they compose or fold (the Greek
// alpha takes U+0345, which folds to a letter; an "i" loses a dot above
// before no other mark above), and three: every order of
// every three marks out of one of each combining class and every mark whose
// folding or decomposition is not itself, then a fixed random sample of
// three out of all of them.
TEST(fold_value, canonically_equivalent_orders_of_marks_fold_alike)
{
    const std::vector<UChar32> all = marks();
    ASSERT_GT(all.size(), 900u);
    int faults = 0;
    for (UChar32 base : {UChar32{'a'}, UChar32{'i'}, UChar32{0x03B1}})
        for (UChar32 first : all)
            for (UChar32 second : all)
                if (faults < 20)
                    faults += count_order_faults(utf8_of({base, first, second}));

    std::vector<UChar32> chosen;
    std::vector<bool> class_seen(256);
    for (UChar32 c : all) {
        const std::string one = utf8_of({c});
        const bool changes = folded(one) != one || nfd_of(one) != one;
        const uint8_t combining_class = u_getCombiningClass(c);
        if (changes || !class_seen[combining_class])
            chosen.push_back(c);
        class_seen[combining_class] = true;
    }
    for (UChar32 first : chosen)
        for (UChar32 second : chosen)
            for (UChar32 third : chosen)
                if (faults < 20)
                    faults += count_order_faults(utf8_of({0x03B1, first, second, third}));

    std::mt19937 random(20);
    std::uniform_int_distribution<std::size_t> any(0, all.size() - 1);
    for (int i = 0; i < 200000 && faults < 20; ++i)
        faults += count_order_faults(utf8_of({0x03B1, all[any(random)], all[any(random)], all[any(random)]}));
    RecordProperty("marks", static_cast<int>(all.size()));
    RecordProperty("chosen_marks", static_cast<int>(chosen.size()));
}

TEST(fold_value, capital_i_with_dot_above_matches_i_with_and_without_the_dot)
{
    const std::string i = folded("i");
    const std::pair<std::string, bool> cases[] = {
        {"I", true},
        {utf8_of({0x0130}), true},                 // capital I with dot above
        {utf8_of({'i', 0x0307}), true},            // i and the combining dot above
        {utf8_of({'I', 0x0307}), true},
        {utf8_of({0x0130, 0x0323}), false},        // a dot below stays
        {utf8_of({0x0131}), false},                // dotless i
        {utf8_of({'i', 0x0308}), false},           // i with diaeresis
        {utf8_of({'j', 0x0307}), false},           // the dot stays on other letters
        {utf8_of({'i', 0x0301, 0x0307}), false},   // and after another mark above
        {utf8_of({'i', 0x0307, 0x0307}), true},    // every dot on it goes
    };
    for (const auto& [text, same] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(folded(text) == i, same);
    }
    EXPECT_EQ(folded(utf8_of({0x0130, 0x0323})), folded(utf8_of({'i', 0x0323})));
    EXPECT_EQ(folded(utf8_of({'i', 0x0323, 0x0307})), folded(utf8_of({'i', 0x0323})));  // below is no bar
    EXPECT_EQ(folded("\xC4\xB0STANBUL"), folded("istanbul"));
    EXPECT_EQ(folded("\xEF\xBD\x89\xCC\x87"), i);  // a fullwidth i with the dot
}

// Folds `text` by every route and returns how many disagree with ICU's two
// passes, which fold_value took for all text beyond ASCII before.
int count_route_faults(const std::string& text, matching_rule rule = matching_rule::case_ignore)
{
    std::string two_passes, cheapest, sorted;
    fold_value_with_icu(text, two_passes, rule, fold_route::icu_passes);
    fold_value_with_icu(text, cheapest, rule, fold_route::cheapest);
    fold_value_with_icu(text, sorted, rule, fold_route::sorted_marks);
    if (cheapest == two_passes && sorted == two_passes)
        return 0;
    ADD_FAILURE() << testing::PrintToString(text) << " folds to " << testing::PrintToString(two_passes)
                  << " in two passes, " << testing::PrintToString(cheapest) << " by the cheapest route and "
                  << testing::PrintToString(sorted) << " with its marks sorted";
    return 1;
}

// Each assigned code point, and each unassigned one that folding removes,
// alone and beside the neighbours it may move past, compose with or lose a
// dot beside: the one-pass route is taken only where it gives the two
// passes' answer. (Unassigned code points are inert; skipping them keeps the
// test to a second.)
TEST(fold_value_with_icu, every_code_point_folds_alike_by_every_route)
{
    int faults = 0;
    for (UChar32 c = 0x80; c <= 0x10FFFF && faults < 20; ++c) {
        if (U_IS_SURROGATE(c) || (u_charType(c) == U_UNASSIGNED && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)))
            continue;
        for (const std::string& text : {utf8_of({c}), utf8_of({'i', c}), utf8_of({c, 0x0307}), utf8_of({c, 0x0301}),
                                        utf8_of({c, 0x0323}), utf8_of({0x03B1, 0x0301, c, 0x0345})})
            faults += count_route_faults(text);
    }
}

// Random text from letters, precomposed letters, marks of many classes, marks
// that fold to a letter or decompose to several, characters that folding
// removes, Hangul jamo and spaces: short, and with runs of marks long enough
// that the cheapest route sorts them itself.
TEST(fold_value_with_icu, random_mixes_of_marks_fold_alike_by_every_route)
{
    const UChar32 alphabet[] = {
        'a', 'i', 'I', 'e', ' ', '-', '1',
        0x00C9, 0x00E9, 0x0130, 0x0131, 0x01D6, 0x1EC7, 0x1E69, 0x1FB3, 0x1FB7, 0x1F80, 0x03B1, 0x0399,
        0x00A8, 0x1FED, 0x02D9, 0xFF9E, 0xFF49, 0x2170, 0xFB01, 0x1E9B, 0x00DF,
        0x0300, 0x0301, 0x0307, 0x0308, 0x0323, 0x0328, 0x0334, 0x0338, 0x0340, 0x0342, 0x0344, 0x0345,
        0x05B0, 0x0F71, 0x0F72, 0x0F73, 0x0F80, 0x3099, 0x302A, 0x1D165, 0x1D16D,
        0x00AD, 0x034F, 0x17B4, 0x115F, 0xE0100, 0x200D, 0xFE0F,
        0x1100, 0x1161, 0x11A8, 0xAC00, 0x4E00, 0x2002, 0xFF0D,
    };
    const std::size_t marks_from = 28;  // alphabet[28] on are marks or removed
    std::mt19937 random(26);
    std::uniform_int_distribution<std::size_t> any(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<std::size_t> mark(marks_from, std::size(alphabet) - 1);
    const matching_rule rules[] = {matching_rule::case_ignore, matching_rule::numeric_string,
                                   matching_rule::telephone_number};
    int faults = 0;
    for (int i = 0; i < 20000 && faults < 20; ++i) {
        const bool long_runs = i % 10 == 0;
        const std::size_t length = long_runs ? 40 + random() % 200 : 1 + random() % 12;
        std::vector<UChar32> text;
        for (std::size_t j = 0; j < length; ++j)
            text.push_back(long_runs && random() % 20 != 0 ? alphabet[mark(random)] : alphabet[any(random)]);
        std::string utf8;
        for (UChar32 c : text)
            utf8 += utf8_of({c});
        faults += count_route_faults(utf8, rules[static_cast<std::size_t>(i) % std::size(rules)]);
    }
}

// The runs of marks that once took time in the square of their length, each
// folded as the two passes fold it: alternating classes, the same broken up
// by characters that folding removes, and by U+0345, which folds to a letter.
TEST(fold_value_with_icu, long_runs_of_marks_fold_as_the_two_passes_fold_them)
{
    const std::vector<UChar32> repeats[] = {
        {0x0323, 0x0301},
        {0x0301, 0xE0100, 0x0323},
        {0x0301, 0x0345, 0x0323, 0x0307},
        {0x0F73, 0x0323},
        {0x0307, 0x0328},
    };
    for (const std::vector<UChar32>& repeat : repeats)
        for (UChar32 base : {UChar32{'a'}, UChar32{'I'}, UChar32{0x0130}}) {
            std::string text = utf8_of({base});
            for (int i = 0; i < 1000; ++i)
                for (UChar32 c : repeat)
                    text += utf8_of({c});
            EXPECT_EQ(count_route_faults(text), 0);
            EXPECT_EQ(folded(text), folded(nfd_of(text)));
        }
}

TEST(is_valid_utf8, rejects_ill_formed_sequences)
{
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));            // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));        // beyond U+10FFFF
}

}  // namespace
}  // namespace aclstrip::dn
