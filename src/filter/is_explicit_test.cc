// SPDX-License-Identifier: ISC
#include "filter/is_explicit.h"

#include <gtest/gtest.h>

namespace aclstrip {
namespace {

using namespace std::string_view_literals;

struct dn_pair {
    std::string_view entry;
    std::string_view source;
    bool same;
};

// Values as the split hands them: the fill blank after the colon included.
TEST(is_explicit, names_the_same_entry_as_a_directory_server_would)
{
    const dn_pair pairs[] = {
        {" cn=admin,o=example", " CN=Admin, O=Example", true},
        {" cn=\xC3\x89mile,o=x", " CN=\xC3\xA9MILE,o=x", true},            // É and é
        {" cn=a\\,b,o=x", " cn=a\\2Cb,o=x", true},                         // escaping styles
        {" cn=a\\,b,o=x", " cn=\"a,b\",o=x", true},                        // quoting
        {" cn=a  b ", " cn= a b", true},                                   // insignificant spaces
        {" cn=a\\20b", " cn=a b", true},
        {" 2.5.4.3=x,o=y", " commonName=x,o=y", true},                     // OID and long name
        {" OID.2.5.4.3=x", " cn=x", true},
        {" mail=x@y,dc=example,dc=com", " rfc822Mailbox=X@Y,domainComponent=EXAMPLE,DC=com", true},
        {" uid=a", " 0.9.2342.19200300.100.1.1=A", true},
        {" email=a@b", " emailAddress=A@B", true},
        {" gn=x", " givenName=x", true},
        {" cn=x;o=y", " cn=x,o=y", true},                                  // ';' between RDNs
        {" cn=x+sn=y,o=z", " sn=y+cn=x,o=z", true},                        // multi-valued RDN order
        {" cn=#04036162", " cn=#04036162", true},
        {" cn=#0403616A", " cn=#0403616a", true},
        {": Y249eCxvPXk=", " CN=X, O=Y", true},                            // base64 "cn=x,o=y"
        {" cn=J\xC3\xA9r\xC3\xB4me", " cn=J\\C3\\A9r\\C3\\B4me", true},     // runs of \XX are UTF-8
        {" myAttr=x", " MYATTR=X", true},
        {"", " ", true},                                                   // empty DNs
        {" cn=a,o=x", " cn=b,o=x", false},                                 // value
        {" cn=a,o=x", " o=x,cn=a", false},                                 // RDN order
        {" cn=a,o=x", " cn=a,o=x,c=us", false},                            // RDN count
        {" cn=a+sn=b", " cn=a,sn=b", false},                               // multi-valued vs separate
        {" cn=#616263", " cn=abc", false},                                 // hex never equals a string
        {" cn=#616263", " cn=\\#616263", false},
        {" foo=x", " bar=x", false},
        {" cn=a\tb", " cn=a b", true},                                     // a tab is a space
        {" cn=a\r", " cn=a", true},                                        // and so is a carriage return
        {" cn=a\\", " cn=a\\", true},                                      // cannot normalize: bytes
        {" cn=a\\", " CN=a\\", false},
        {" cn=a\\", " cn=a\\ ", false},
        {" <file:///x", " <file:///x", true},
        {" <file:///x", " <file:///X", false},
        {": ****", ": ****", true},
        {" cn=\xFF", " cn=\xFF", true},
        {" cn=\xFF", " CN=\xFF", false},
        {" cn=a\0x"sv, " cn=a\0x"sv, true},                                // NUL: bytes, whole
        {" cn=a\0x"sv, " cn=a\0y"sv, false},
        {" CN=A", " cn=a\\", false},                                       // one side normalized
        {"", " cn=a\\", false},
    };
    for (const dn_pair& pair : pairs) {
        SCOPED_TRACE(testing::PrintToString(std::string(pair.entry)) + " vs " +
                     testing::PrintToString(std::string(pair.source)));
        EXPECT_EQ(is_explicit(pair.entry, pair.source), pair.same);
        EXPECT_EQ(is_explicit(pair.source, pair.entry), pair.same);
    }
}

void expect_pairs(const dn_pair* begin, const dn_pair* end)
{
    for (const dn_pair* pair = begin; pair != end; ++pair) {
        SCOPED_TRACE(testing::PrintToString(std::string(pair->entry)) + " vs " +
                     testing::PrintToString(std::string(pair->source)));
        EXPECT_EQ(is_explicit(pair->entry, pair->source), pair->same);
        EXPECT_EQ(is_explicit(pair->source, pair->entry), pair->same);
        explicit_test remembering;
        EXPECT_EQ(remembering.is_explicit(pair->entry, pair->source), pair->same);
        remembering.new_entry();
        EXPECT_EQ(remembering.is_explicit(pair->source, pair->entry), pair->same);
    }
}

// A value is read as an LDIF reader reads it before it is compared: its
// line end, the white space in and after base64, and the fill blanks are
// not part of the DN; a value that is no DN is compared by its bytes.
TEST(is_explicit, reads_values_as_an_ldif_reader_does)
{
    const dn_pair pairs[] = {
        {": Y249eA==\r", " cn=x", true},                                   // CR LF line end
        {": Y249eA== ", " cn=x", true},                                    // a trailing blank
        {": Y249eA==\t \t", " cn=x", true},                                // and tabs
        {": Y24 9e A==", " CN=X", true},                                   // blanks inside
        {":\tY249eA==", " cn=x", true},
        {": Y249eA==\r", ": Y249eA==", true},
        {" \r", " ", true},                                                // empty DN, two line ends
        {" \r", "", true},
        {" cn=x\r", ": Y249eA==", true},
        {" cn=x\r\r", " cn=x", true},                                      // a CR in the DN is a space
        {" cn=a+", ": Y249YSs=", true},                                    // no DN: decoded bytes
        {" cn=a+\r", ":Y249YSs=\r", true},
        {"  cn=a+", " cn=a+", true},                                       // fill blanks
        {" cn=a+", ": Q049YSs=", false},                                   // "CN=a+": other bytes
        {" cn=a+", " cn=a+ ", false},
        {": Y249eA=", " cn=x", false},                                     // broken base64: as written
        {": Y249eA===", " cn=x", false},
        {": Y249eA==x", " cn=x", false},
        {": Y2=9eA==", " cn=x", false},
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

// Controls, line breaks and the characters without meaning in a name, as
// they arrive: escaped, or raw where LDIF allows it.
TEST(is_explicit, prepares_values_as_a_directory_server_does)
{
    const dn_pair pairs[] = {
        {" cn=a\\09b,o=x", " cn=a b,o=x", true},                         // tab
        {" cn=a\\0Ab", " cn=a b", true},                                 // line feed
        {" cn=a\\0Bb", " cn=a b", true},                                 // line tabulation
        {" cn=a\\0Cb", " cn=a b", true},                                 // form feed
        {" cn=a\\0Db", " cn=a b", true},                                 // carriage return
        {" cn=a\\C2\\85b", " cn=a b", true},                             // next line
        {" cn=a\\E2\\80\\A8b", " cn=a b", true},                         // line separator
        {" cn=a\\E2\\80\\A9b", " cn=a b", true},                         // paragraph separator
        {" cn=\\09a\\0D\\0A", " cn=a", true},                             // leading and trailing
        {" cn=a\\09\\20b", " CN=A B", true},                             // a run of spaces
        {" cn=a\tb", " cn=a\\09b", true},                                // raw and escaped
        {" cn=a\\00b", " cn=ab", true},                                  // C0 controls
        {" cn=a\\01b", " cn=ab", true},
        {" cn=a\\1Fb", " cn=ab", true},
        {" cn=a\\7Fb", " cn=ab", true},                                  // delete
        {" cn=a\\C2\\9Fb", " cn=ab", true},                              // C1 control
        {" cn=a\\EF\\BF\\BCb", " cn=ab", true},                          // object replacement
        {" cn=a\\E1\\A0\\86b", " cn=ab", true},                          // Mongolian todo soft hyphen
        {" cn=a\\C2\\ADb", " cn=ab", true},                              // soft hyphen
        {" cn=a\\E2\\80\\8Bb", " cn=ab", true},                          // zero width space
        {" cn=a\\EF\\BB\\BFb", " cn=ab", true},                          // byte order mark
        {" cn=a\\09b", " cn=ab", false},                                 // a space is no nothing
        {" cn=a\\01b", " cn=a b", false},                                // and nothing no space
        {" cn=a\\E1\\A0\\87b", " cn=ab", false},                         // U+1807 is a letter
        {" cn=a\\EF\\BF\\BDb", " cn=ab", false},                         // the replacement character
        {" cn=a\\E2\\80\\90b", " cn=ab", false},                         // a hyphen counts in a name
        {" cn=a\\09b", " cn=a\\09c", false},
        {" cn=#0903610962", " cn=a b", false},                            // hex stays bytes
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

TEST(is_explicit, knows_every_name_of_the_standard_types)
{
    const dn_pair pairs[] = {
        {" description=x", " 2.5.4.13=X", true},
        {" mobile=1", " mobileTelephoneNumber=1", true},
        {" mobile=1", " 0.9.2342.19200300.100.1.41=1", true},
        {" co=Norway", " friendlyCountryName=NORWAY", true},
        {" co=x", " OID.0.9.2342.19200300.100.1.43=x", true},
        {" email=a@b", " emailAddress=a@b", true},
        {" email=a@b", " PKCS9EMAIL=a@b", true},
        {" email=a@b", " 1.2.840.113549.1.9.1=A@B", true},
        {" drink=tea", " favouriteDrink=tea", true},
        {" homePhone=1", " homeTelephoneNumber=1", true},
        {" homeTelephone=1-2", " 0.9.2342.19200300.100.1.20=12", true},
        {" labeledURI=http://a/", " 1.3.6.1.4.1.250.1.57=HTTP://A/", true},   // no type is case-exact
        {" pager=1", " pagerTelephoneNumber=1", true},
        {" fax=1", " facsimileTelephoneNumber=1", true},
        {" fax=1", " 2.5.4.23=1", true},
        {" cn=a,st=b,street=c", " commonName=a,stateOrProvinceName=b,streetAddress=c", true},
        {" uidNumber=7", " 1.3.6.1.1.1.1.0=7", true},
        {" nisMapName=x", " 1.3.6.1.1.1.1.26=x", true},
        {" carLicense=x", " 2.16.840.1.113730.3.1.1=x", true},
        {" displayName=x", " 2.16.840.1.113730.3.1.241=x", true},
        {" associatedDomain=x", " 0.9.2342.19200300.100.1.37=x", true},
        {" memberUid=ABC", " memberuid=abc", true},                       // no type is case-exact
        {" homeDirectory=/Home/A", " homedirectory=/home/a", true},
        {" userPassword=Secret", " 2.5.4.35=secret", true},
        {" mail=a@b", " email=a@b", false},                               // different types
        {" mobile=1", " telephoneNumber=1", false},
        {" homePhone=1", " telephoneNumber=1", false},
        {" co=no", " c=no", false},
        {" cn=x", " name=x", false},
        {" uidNumber=7", " gidNumber=7", false},
        {" x121Address=1", " internationaliSDNNumber=1", false},
        {" description=x", " 2.5.4.130=x", false},
        {" description=x", " descr=x", false},
        {" nisMapName=x", " 1.3.6.1.1.1.1.25=x", false},
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

TEST(is_explicit, ignores_what_numeric_and_telephone_matching_ignore)
{
    const dn_pair pairs[] = {
        {" telephoneNumber=1-2", " telephoneNumber=12", true},
        {" telephoneNumber=\\+1 555-0100,o=x", " TELEPHONENUMBER=\\2B15550100, O=X", true},
        {" telephoneNumber=1 - 2", " 2.5.4.20=12", true},
        {" telephoneNumber=1\\E2\\80\\902", " telephoneNumber=12", true},   // hyphen
        {" telephoneNumber=1\\E2\\88\\922", " telephoneNumber=1-2", true},  // minus sign
        {" telephoneNumber=1\\EF\\BC\\8D2", " telephoneNumber=12", true},   // fullwidth hyphen-minus
        {" telephoneNumber=1\\092", " telephoneNumber=12", true},            // a tab is a space
        {" telephoneNumber=Ext-A", " telephoneNumber=ext a", true},
        {" mobile=1-2", " mobileTelephoneNumber=12", true},
        {" homePhone=1 2", " homePhone=1-2", true},
        {" pager=-1-", " pager=1", true},
        {" x121Address=12 34", " x121Address=1234", true},
        {" internationaliSDNNumber= 1 2 ", " 2.5.4.25=12", true},
        {" cn=x+telephoneNumber=1-2,o=y", " telephoneNumber=12+cn=x,o=y", true},
        {" cn=1-2", " cn=12", false},                                      // names keep hyphens
        {" cn=1 2", " cn=12", false},                                      // and inner spaces
        {" x121Address=1-2", " x121Address=12", false},                    // numbers keep hyphens
        {" telephoneNumber=1.2", " telephoneNumber=12", false},
        {" telephoneNumber=1_2", " telephoneNumber=12", false},
        {" telephoneNumber=1\\E2\\80\\932", " telephoneNumber=12", false},  // an en dash
        {" telephoneNumber=12", " telephoneNumber=123", false},
        {" telephoneNumber=#3132", " telephoneNumber=12", false},          // hex stays bytes
        {" description=1-2", " description=12", false},
        {" fax=1-2", " fax=12", false},                                    // no equality rule
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

// Marks that Unicode counts as one text in any order, and composed and
// decomposed letters, are one value.
TEST(is_explicit, matches_canonically_equivalent_text)
{
    const dn_pair pairs[] = {
        {" cn=\xE1\xBE\xB7", " cn=\xE1\xBE\xB3\xCD\x82", true},                 // U+1FB7 and U+1FB3 U+0342
        {" cn=\xE1\xBE\xB7", " cn=\xCE\xB1\xCD\x85\xCD\x82", true},             // alpha, ypogegrammeni, perispomeni
        {" cn=\xCE\xB1\xCD\x82\xCD\x85", " cn=\xCE\xB1\xCD\x85\xCD\x82", true},  // the two marks in either order
        {" cn=\xE1\xBE\xB7,o=x", " CN=\\CE\\91\\CD\\85\\CD\\82,O=X", true},      // escaped, capital alpha
        {" cn=a\xCC\xA3\xCC\x87", " cn=a\xCC\x87\xCC\xA3", true},                // dot below and dot above
        {" cn=\xE1\xBA\xA1\xCC\x87", " cn=\xC8\xA7\xCC\xA3", true},              // each composed with one
        {" cn=\xE1\x84\x80\xE1\x85\xA1", " cn=\xEA\xB0\x80", true},              // Hangul jamo and syllable
        {" cn=\xE1\xBE\xB7", " cn=\xE1\xBE\xB6", false},                         // without the ypogegrammeni
        {" cn=a\xCC\x81\xCC\x80", " cn=a\xCC\x80\xCC\x81", false},               // two marks of one class keep order
        {" cn=\xE1\xBE\xB6", " cn=\xCE\xAC", false},                             // perispomeni is no acute
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

// Servers lower U+0130 to "i"; case folding gives "i" and U+0307. All of
// them are one.
TEST(is_explicit, matches_capital_i_with_dot_above_to_i_with_and_without_the_dot)
{
    const dn_pair pairs[] = {
        {" cn=\xC4\xB0stanbul", " cn=istanbul", true},
        {" cn=\xC4\xB0stanbul", " cn=i\xCC\x87stanbul", true},
        {" cn=\xC4\xB0STANBUL", " CN=ISTANBUL", true},
        {" cn=i\xCC\x87stanbul", " cn=Istanbul", true},
        {" cn=\\C4\\B0stanbul", " cn=I\\CC\\87stanbul", true},
        {" cn=\xC4\xB0stanbul", " cn=\xC4\xB1stanbul", false},                   // dotless i
        {" cn=\xC4\xB0stanbul", " cn=\xC3\xAFstanbul", false},                   // i with diaeresis
        {" cn=j\xCC\x87", " cn=j", false},                                       // the dot counts elsewhere
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

// Types that the tool knew no name of before: X.520's beyond RFC 4519, the
// COSINE types RFC 4524 dropped, the operational ones, those of the other
// schema files a server ships.
TEST(is_explicit, knows_every_type_a_directory_ships)
{
    const dn_pair pairs[] = {
        {" aliasedEntryName=cn=x", " aliasedObjectName=CN=X", true},
        {" aliasedEntryName=cn=x", " 2.5.4.1=cn=x", true},
        {" objectClass=person", " OID.2.5.4.0=Person", true},
        {" knowledgeInformation=x", " 2.5.4.2=X", true},
        {" dmdName=x", " 2.5.4.54=x", true},
        {" pseudonym=x", " 2.5.4.65=x", true},
        {" presentationAddress=x", " 2.5.4.29=x", true},
        {" supportedAlgorithms=x", " 2.5.4.52=x", true},
        {" deltaRevocationList=#0403616263", " 2.5.4.53=#0403616263", true},
        {" textEncodedORAddress=x", " 0.9.2342.19200300.100.1.2=x", true},
        {" janetMailbox=x", " 0.9.2342.19200300.100.1.46=x", true},
        {" mailPreferenceOption=0", " 0.9.2342.19200300.100.1.47=0", true},
        {" sOARecord=x", " 0.9.2342.19200300.100.1.30=x", true},
        {" dITRedirect=cn=x", " 0.9.2342.19200300.100.1.54=cn=x", true},
        {" drink=tea", " favoriteDrink=tea", true},
        {" favouriteDrink=tea", " favoriteDrink=tea", true},
        {" createTimestamp=20240101000000Z", " 2.5.18.1=20240101000000z", true},
        {" entryUUID=x", " 1.3.6.1.1.16.4=x", true},
        {" c-l=x", " 2.5.4.7.1=x", true},
        {" javaClassName=x", " 1.3.6.1.4.1.42.2.27.4.1.6=x", true},
        {" sAMAccountName=x", " 1.2.840.113556.1.4.221=x", true},
        {" c-l=x", " l=x", false},                                       // a collective type is a type of its own
        {" aRecord=x", " mDRecord=x", false},
        {" favoriteDrink=tea", " drinks=tea", false},
        {" pseudonym=x", " 2.5.4.66=x", false},
        {" aliasedObjectName=cn=x", " 2.5.4.10=cn=x", false},
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

// A value of DN syntax names an entry, and matches as that entry's DN does.
TEST(is_explicit, compares_values_of_dn_syntax_as_dns)
{
    const dn_pair pairs[] = {
        {" manager=cn=x\\,o=y", " manager=cn=x\\, o=y", true},
        {" manager=cn=x\\,o=y,o=z", " MANAGER=CN=X\\2C O=Y, O=Z", true},
        {" owner=cn=x\\,o=y", " owner=\"cn=x, o=y\"", true},
        {" member=cn=a\\+sn=b\\,o=y", " member=sn=b\\+cn=a\\;o=y", true},      // an inner RDN is a set
        {" seeAlso=2.5.4.3=x", " seeAlso=commonName=X", true},
        {" secretary=cn=x\\,o=y", " 0.9.2342.19200300.100.1.21=cn=x\\2c o=y", true},
        {" roleOccupant=cn=x", " 2.5.4.33=cn = x", true},
        {" documentAuthor=cn=x\\,o=y", " documentAuthor=cn=x\\;o=y", true},
        {" member=member=cn\\5C=x\\5C\\2Co\\5C=y", " member=member=CN\\5C=X\\5C\\2C O\\5C=Y", true},  // deeper
        {" manager=cn=telephoneNumber\\=1-2", " manager=cn=telephoneNumber\\=12", false},  // cn, not a number
        {" manager=telephoneNumber=1-2", " manager=telephoneNumber=12", true},
        {" manager=not a dn\\,", " manager=NOT  A DN\\,", true},              // no DN: compared as a string
        {" manager=e\xEF\xB9\xA3r=x\\,  o=y", " manager=E-R=X\\,O=Y", true},   // one that folds into a DN is one
        {" uniqueMember=cn=x\\,o=y", " uniqueMember=CN=X\\, O=Y", true},
        {" uniqueMember=cn=x\\,o=y#'0101'B", " uniqueMember=CN=X\\, O=Y#'0101'b", true},
        {" uniqueMember=cn=a\\\\#'01'B", " uniqueMember=CN=A#'01'B", true},   // escaped or not, '#' ends the DN
        {" uniqueMember=cn=x#'01'B\\0A", " uniqueMember=cn=x#'01'B", true},         // a bit string once folded
        {" uniqueMember=cn=x#'01'\xEF\xBC\xA2", " uniqueMember=cn=x#'01'B", true},
        {" uniqueMember=cn=x#''B", " uniqueMember=cn=x", false},
        {" manager=cn=x\\,o=y", " manager=cn=y\\,o=x", false},
        {" manager=cn=x\\,o=y", " manager=o=y\\,cn=x", false},                 // the inner RDNs keep their order
        {" manager=cn=x\\,o=y", " manager=cn=x\\+o=y", false},
        {" uniqueMember=cn=x\\,o=y#'0101'B", " uniqueMember=cn=x\\,o=y", false},  // a UID on one side only
        {" uniqueMember=cn=x\\,o=y#'0101'B", " uniqueMember=cn=x\\,o=y#'0110'B", false},
        {" cn=a\\,b", " cn=a\\, b", false},                                     // a name is no DN
        {" description=cn=x\\,o=y", " description=cn=x\\, o=y", false},
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

// Postal Address values are lists of lines, and a '#' hex value that encodes
// a string is that string.
TEST(is_explicit, compares_lists_by_line_and_encoded_strings_as_strings)
{
    const dn_pair pairs[] = {
        {" postalAddress=1 Main St $ Town", " postalAddress=1 main st$town", true},
        {" homePostalAddress= A $ B ", " 0.9.2342.19200300.100.1.39=a$b", true},
        {" registeredAddress=a  b$c", " registeredAddress=A B $ C", true},
        {" postalAddress=a\\5C24b", " postalAddress=A\\5C24B", true},           // an escaped '$' in a line
        {" postalAddress=a$b", " postalAddress=a\\5C24b", false},
        {" postalAddress=a$b", " postalAddress=ab", false},
        {" postalAddress=a b$c", " postalAddress=a$b c", false},
        {" postalAddress=a$$b", " postalAddress=a$b", false},
        {" description=a $ b", " description=a$b", false},                       // only lists
        {" telephoneNumber=#130b2b31203535352d30313030", " telephoneNumber=\\+1 555-0100", true},
        {" cn=#0C03616263", " cn=ABC", true},                                    // UTF8String
        {" cn=#1303616263", " cn=abc", true},                                    // PrintableString
        {" cn=#1603616263", " cn=abc", true},                                    // IA5String
        {" cn=#1A03616263", " cn=abc", true},                                    // VisibleString
        {" cn=#1403E96261", " cn=\xC3\xA9" "ba", true},                           // TeletexString as Latin-1
        {" x121Address=#1203313233", " x121Address=1 2 3", true},                // NumericString
        {" cn=#1E06006100620063", " cn=abc", true},                              // BMPString
        {" cn=#1C0C000000610000006200000063", " cn=abc", true},                  // UniversalString
        {" cn=#0C8103616263", " cn=abc", true},                                  // the long form of the length
        {" cn=#0C03612C62,o=x", " cn=a\\,b,o=x", true},                          // a separator within
        {" manager=#0C08636E3D782C6F3D79", " manager=cn=x\\, o=y", true},        // a DN within
        {" cn=#0403616263", " cn=abc", false},                                   // OCTET STRING stays bytes
        {" cn=#0C04616263", " cn=abc", false},                                   // a length that does not fit
        {" cn=#0C0161", " cn=#0C0162", false},
        {" cn=#2C050C03616263", " cn=abc", false},                               // the constructed form
        {" cn=#0C02C328", " cn=#0c02c328", true},                                // not UTF-8: bytes
        {" cn=#1302E9", " cn=\xC3\xA9", false},                                  // not ASCII: bytes
    };
    expect_pairs(std::begin(pairs), std::end(pairs));
}

TEST(explicit_test, remembering_changes_no_answer)
{
    // Every entry against every source, each source twice in a row as an
    // entry's two source lines mostly are, and all of it twice, so that
    // remembered sources and entry DNs are reused across entries.
    explicit_test remembering;
    const std::string_view values[] = {
        " cn=a,o=x", " CN=A, O=X", " o=x", " O=X", " cn=a\\", "", " ", ": Y249YSxvPXg=", " cn=b,o=x",
        " cn=a;o=x", " cn=\"a,o=x\"", " cn=a\\,o=x", " cn=a\\2Co=x", " cn=a,,o=x", " cn=a,", " cn=a+sn=b,o=x",
        " cn=a\xEF\xBC\x8C" "o=x",  // a fullwidth comma, which folds to ','
        " cn=a\xEF\xBC\x8C,o=x",
        " telephoneNumber=1-2,o=x", " TELEPHONENUMBER=12, O=X", " 2.5.4.20=1 2;o=x", " cn=a\t,o=x",
    };
    for (int round = 0; round < 2; ++round) {
        for (std::string_view entry : values) {
            remembering.new_entry();
            for (std::string_view source : values) {
                for (int line = 0; line < 2; ++line)
                    EXPECT_EQ(remembering.is_explicit(entry, source), is_explicit(entry, source))
                        << testing::PrintToString(std::string(entry)) << " vs "
                        << testing::PrintToString(std::string(source));
            }
        }
    }
}

TEST(explicit_test, counts_rdns_of_every_length)
{
    // An entry DN's RDNs are counted in blocks of bytes; with a separator,
    // an escape or a byte above 0x7F at every place of every length,
    // miscounting one would call a respelled source another entry.
    explicit_test remembering;
    for (std::size_t length = 1; length < 600; length += length < 70 ? 1 : 37) {
        for (std::size_t place = 0; place < length; place += 1 + length / 20) {
            for (const char* odd : {",ou=", ";ou=", "\\2C", "\xC3\xA9"}) {
                const std::string entry =
                    " cn=" + std::string(place, 'a') + odd + std::string(length - place, 'a') + ",o=x";
                std::string source = entry;
                for (char& c : source)
                    c = c == 'a' ? 'A' : c;
                remembering.new_entry();
                EXPECT_TRUE(remembering.is_explicit(entry, source)) << entry;
                EXPECT_FALSE(remembering.is_explicit(entry, " O=X")) << entry;
            }
        }
    }
}

}  // namespace
}  // namespace aclstrip
