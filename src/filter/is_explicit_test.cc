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
