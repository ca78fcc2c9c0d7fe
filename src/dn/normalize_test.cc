// SPDX-License-Identifier: ISC
#include "dn/normalize.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include <string>
#include <vector>

namespace aclstrip::dn {
namespace {

using namespace std::string_view_literals;

struct canonical_case {
    std::string_view value;
    std::optional<std::string_view> normalized;  // absent: cannot be normalized
};

TEST(dn_normalize_esc, writes_one_canonical_form_or_refuses)
{
    const canonical_case cases[] = {
        {"CN=John  Smith, OU=People;O=Example", "cn=john smith,ou=people,o=example"sv},
        {"  cn=x", "cn=x"sv},                                   // LDIF fill
        {"", ""sv},                                             // empty DN
        {"   ", ""sv},
        {": Y249WCxvPVk=", "cn=x,o=y"sv},                       // base64 "cn=X,o=Y"
        {":Y249WCxvPVk=", "cn=x,o=y"sv},
        {": ", ""sv},                                           // base64 of nothing
        {"cn=a\\,b", "cn=a\\,b"sv},
        {"cn=\"a,b;c+d\"", "cn=a\\,b\\;c\\+d"sv},
        {"cn=\"a\\\"b\"", "cn=a\\\"b"sv},
        {"cn=a=b<c>d", "cn=a\\=b\\<c\\>d"sv},                   // legacy: unescaped specials
        {"cn=\\#x", "cn=\\#x"sv},
        {"cn=x#y", "cn=x#y"sv},
        {"cn=a\\00b", "cn=ab"sv},                                // an escaped NUL is nothing
        {"cn=#04AB", "cn=#04ab"sv},
        {"cn = #04ab ,o=x", "cn=#04ab,o=x"sv},
        {"cn=", "cn="sv},                                       // empty value
        {"cn=\\20\\20", "cn="sv},                               // escaped spaces are spaces
        {"CN=x+SN=y+cn=x", "cn=x+sn=y"sv},                      // a set: sorted, repeats once
        {"OID.2.5.4.3=x", "cn=x"sv},
        {"1.2.3=x", "1.2.3=x"sv},
        {"myAttr-2=X", "myattr-2=x"sv},
        {"cn=a\tb\r", "cn=a b"sv},                                // a tab and a CR are spaces
        {"cn=a\\09\\01b", "cn=a b"sv},
        {"2.5.4.13=X", "description=x"sv},                      // each type's first name
        {"mobileTelephoneNumber=1-2", "mobile=12"sv},
        {"OID.0.9.2342.19200300.100.1.43=X", "co=x"sv},
        {"pkcs9email=a@b", "emailaddress=a@b"sv},
        {"Fax=1", "facsimiletelephonenumber=1"sv},
        {"x121Address= 1 2 ", "x121address=12"sv},
        {"cn=1-2+telephoneNumber=1-2", "cn=1-2+telephonenumber=12"sv},
        {"cn=J\\C3\\A9r\\C3\\B4me", "cn=j\xC3\xA9r\xC3\xB4me"sv},
        {"cn=\xEF\xBC\xA1\xC2\xA0" "B", "cn=a b"sv},               // fullwidth A, no-break space
        {"manager=CN=X\\, O=Y", "manager=\\(cn=x,o=y\\)"sv},            // a DN within: normalized
        {"manager=CN=X\\\\", "manager=cn\\=x\\\\"sv},                 // no DN within: a string
        {"uniqueMember=CN=X#'01'b", "uniquemember=\\(cn=x\\)#'01'B"sv},
        {"uniqueMember=CN=X#'0'", "uniquemember=\\(cn=x#'0'\\)"sv},     // no bit string: all DN
        // DNs within values, at any depth: each level's escapes undone once;
        // a level that holds no DN is a string.
        {"seeAlso=seeAlso=seeAlso=2.5.4.3=A", "seealso=\\(seealso=\\(seealso=\\(cn=a\\)\\)\\)"sv},
        {"seeAlso=seeAlso\\=cn\\5C\\=a\\5C\\,o\\=b", "seealso=\\(seealso=\\(cn=a,o=b\\)\\)"sv},
        {"seeAlso=\"seeAlso=\\\"cn=a,o=b\\\"\"", "seealso=\\(seealso=\\(cn=a,o=b\\)\\)"sv},
        {"seeAlso=seeAlso=cn=a\"b", "seealso=\\(seealso=\\(cn=a\\\"b\\)\\)"sv},  // a '"' within a value
        {"seeAlso=cn=\"a\\,b\"", "seealso=\\(cn=a\\,b\\)"sv},                   // a ',' within quotes
        {"seeAlso=cn=\\22a\\22", "seealso=\\(cn=a\\)"sv},                          // quotes an escape made
        {"seeAlso=seeAlso=seeAlso=cn", "seealso=\\(seealso=\\(seealso=cn\\)\\)"sv},
        {"seeAlso=cn=\\5CC3", "seealso=cn\\=\\\\c3"sv},
        {"seeAlso=cn=a\\00b", "seealso=\\(cn=ab\\)"sv},              // NUL: a string, which folds into a DN
        {"seeAlso=cn\\=b+seeAlso=cn\\=a", "seealso=\\(cn=a\\)+seealso=\\(cn=b\\)"sv},
        {"seeAlso=\xEF\xBC\xA3\xEF\xBC\xAE=a+seeAlso=cn=a", "seealso=\\(cn=a\\)"sv},  // folded into a DN, then one
        {"seeAlso=cn=\\C3\\A9", "seealso=\\(cn=\xC3\xA9\\)"sv},
        {"seeAlso=cn=\\C3", std::nullopt},                          // an escape's bytes are UTF-8 by themselves
        {"seeAlso=cn=\xC3\xA9\\A9", std::nullopt},
        {"seeAlso=\\(cn=a\\)#'1'B", std::nullopt},                     // bits only after a unique member
        {"cn=\\(x\\)", std::nullopt},                                 // the written form: only for a DN within
        {"seeAlso=\\(cn\\)", std::nullopt},
        {"postalAddress= A $ B ", "postaladdress=a$b"sv},
        {"cn=#0C03414243", "cn=abc"sv},                               // an encoded string is a string
        {"cn=#0C01,O=Y", "cn=#0c01,o=y"sv},                           // one that does not fit stays bytes
        {"cn=\"a\\qb\"", "cn=aqb"sv},                                // quoted: the byte after a backslash
        {"cn=\"a\\41\"", "cn=a41"sv},
        {"cn=\"\\\\\\,\"", "cn=\\\\\\,"sv},
        {"createTimestamp=2020010203Z", "createtimestamp=20200102030000Z"sv},   // an instant
        {"modifyTimestamp=20200102040000.50\\+0100", "modifytimestamp=20200102030000.5Z"sv},
        {"2.5.18.1=20200102030000\\,0Z", "createtimestamp=20200102030000Z"sv},
        {"pwdLastSuccess=\"2020010203-01\"", "pwdlastsuccess=20200102040000Z"sv},
        {"monitorTimestamp=#0C0F32303230303130323033303030305A", "monitortimestamp=20200102030000Z"sv},
        {"createTimestamp=20200230000000Z", "createtimestamp=20200230000000z"sv},  // no instant: a string
        {"createTimestamp=x,o=y", "createtimestamp=x,o=y"sv},
        {"createTimestamp=\xEF\xBC\x92" "020010203\xC2\xAD" "Z", "createtimestamp=20200102030000Z"sv},  // folded first
        {"cn", std::nullopt},
        {"=x", std::nullopt},
        {"cn=x,", std::nullopt},
        {"cn=x,,o=y", std::nullopt},
        {"cn=x++sn=y", std::nullopt},
        {"c n=x", std::nullopt},
        {"cn;lang-en=x", std::nullopt},
        {"2=x", std::nullopt},                                  // an OID has two numbers at least
        {"01.2=x", std::nullopt},                               // no leading zeros
        {"Oid.2.5.4.3=x", std::nullopt},
        {"cn=#abc", std::nullopt},                              // odd number of hex digits
        {"cn=#", std::nullopt},
        {"cn=#04zz", std::nullopt},
        {"cn=\"abc", std::nullopt},
        {"cn=\"a\\\"", std::nullopt},                                  // the closing quote quoted
        {"cn=\"a\"b", std::nullopt},
        {"cn=\\q", std::nullopt},
        {"cn=\\4", std::nullopt},
        {"cn=a\\", std::nullopt},
        {"cn=\xC3", std::nullopt},                              // ill-formed UTF-8
        {"cn=\\C3", std::nullopt},
        {"cn=\xC3\\A9", std::nullopt},                          // raw text must be UTF-8 by itself
        {"cn=a\0b"sv, std::nullopt},
        {"<file:///dn", std::nullopt},
        {": Y249eA", std::nullopt},                             // unpadded
        {": Y249eA=", std::nullopt},
        {": Y249eA===", std::nullopt},                          // padding past the quantum
        {": Y249eA==eA==", std::nullopt},                       // text after the padding
        {": Y2=9eA==", std::nullopt},
        {": Y249*A==", std::nullopt},
        {": Y24 9eA==", "cn=x"sv},                              // white space is skipped
        {": Y249eA=\t= \r", "cn=x"sv},
        {": Y249eA==\r", "cn=x"sv},                             // a CR LF line end
        {" cn=x\r", "cn=x"sv},
        {" \r", ""sv},
    };
    for (const canonical_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
        const std::optional<std::string> normalized = dn_normalize_esc(c.value);
        ASSERT_EQ(normalized.has_value(), c.normalized.has_value());
        if (!normalized)
            continue;
        EXPECT_EQ(*normalized, *c.normalized);
        EXPECT_EQ(dn_normalize_esc(*normalized), normalized) << "normalizing again changes it";
    }
}

TEST(dn_normalizer, plain_dn_shortcut_gives_the_full_parsers_answer)
{
    // Every byte in every part of a small DN, so that each byte meets the
    // shortcut's checks in each place; and at each place of values long
    // enough to be taken 16 bytes at a time.
    std::vector<std::string> shapes = {"cn=aXb,o=y", "cn=a X,ou=b", " X=a;o=b", "cn = a  b X , o=b",
                                       "telephoneNumber=1X2,o=y", "o=y,MOBILE=1 X", "x121Address=X",
                                       "fax=aXb", "co=X,friendlyCountryName=b", "dc=b,descriptioN=X",
                                       "mail=X,email=X", "manager=cn=aX,o=y", "postalAddress=a $X",
                                       "uniqueMember=cn=a#'0X'B"};
    const std::string long_value = "Frances McCarthy Operations and Facilities";
    for (std::size_t place = 0; place <= long_value.size(); ++place) {
        // Put together rather than by insert(), which GCC 12 at -O3 takes for
        // an overlapping copy (-Wrestrict).
        const std::string value = long_value.substr(0, place) + 'X' + long_value.substr(place);
        shapes.push_back("cn=" + value + ",ou=Long  Value,o=y");
    }
    dn_normalizer normalizer;
    for (std::string_view shape : shapes) {
        for (int byte = 0; byte < 0x100; ++byte) {
            std::string dn(shape);
            dn.replace(dn.find('X'), 1, 1, static_cast<char>(byte));
            std::string fast, full;
            const bool fast_ok = normalizer.normalize(dn, fast);
            const bool full_ok = normalizer.normalize_without_shortcut(dn, full);
            SCOPED_TRACE(testing::PrintToString(dn));
            ASSERT_EQ(fast_ok, full_ok);
            if (fast_ok) {
                EXPECT_EQ(fast, full);
            }
        }
    }
}

TEST(dn_normalize_esc, long_inputs_stay_whole)
{
    std::string many_rdns;
    for (int i = 0; i < 10000; ++i)
        many_rdns += "CN=x" + std::to_string(i) + ",";
    many_rdns += "O=Y";
    const std::optional<std::string> normalized = dn_normalize_esc(many_rdns);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(normalized->size(), many_rdns.size());
    EXPECT_EQ(normalized->substr(0, 8), "cn=x0,cn");

    std::string many_avas = "cn=a";
    for (int i = 0; i < 100000; ++i)
        many_avas += "+cn=a";
    EXPECT_EQ(dn_normalize_esc(many_avas), "cn=a");
    EXPECT_EQ(dn_normalize_esc(std::string(100000, '+')), std::nullopt);
    EXPECT_EQ(dn_normalize_esc("cn=" + std::string(100001, '\\')), std::nullopt);
    EXPECT_EQ(dn_normalize_esc("cn=" + std::string(100000, '\\')), "cn=" + std::string(100000, '\\'));

    // DNs within values, each as deep as the last: every level is read as a
    // DN, and the form stays as long as the text.
    std::string nested;
    std::string respelled;
    for (int i = 0; i < 100000; ++i) {
        nested += "member=";
        respelled += i % 2 == 0 ? "MEMBER = " : "2.5.4.31=";
    }
    nested += "cn=X";
    respelled += "CN=x";
    const std::optional<std::string> deep = dn_normalize_esc(nested);
    ASSERT_TRUE(deep);
    EXPECT_LT(deep->size(), 2 * nested.size());
    EXPECT_EQ(dn_normalize_esc(respelled), deep);
    respelled.back() = 'y';
    EXPECT_NE(dn_normalize_esc(respelled), deep);

    // A value that holds a DN only once it is folded is read again, folded;
    // one that hides another such value under one more escape at each level
    // would be read again at every level. Past a few times the DN's length
    // of such reading, the DN is not normalized.
    const auto hex_escaped = [](const std::string& text) {
        std::string escaped;
        for (unsigned char c : text) {
            if (std::isalnum(c) != 0 && c < 0x80) {
                escaped.push_back(static_cast<char>(c));
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "\\%02X", c);
                escaped += hex;
            }
        }
        return escaped;
    };
    const auto folding_levels = [&](int levels) {
        std::string text = "cn=x";
        for (int i = 0; i < levels; ++i)
            text = "\xEF\xBD\x93" "eeAlso=" + hex_escaped(text);  // a fullwidth "s" first
        return "seeAlso=" + hex_escaped(text);
    };
    const std::optional<std::string> few = dn_normalize_esc(folding_levels(3));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->substr(0, 20), "seealso=\\(seealso=\\(");
    EXPECT_EQ(dn_normalize_esc(folding_levels(60)), std::nullopt);
    EXPECT_EQ(dn_normalize_esc(*deep), deep);
}

}  // namespace
}  // namespace aclstrip::dn
