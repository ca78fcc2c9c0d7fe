// SPDX-License-Identifier: ISC
#include "ldif/dn_equal.h"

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
        {" cn=a\tb", " cn=a b", false},                                    // a tab is no space
        {" cn=a\r", " cn=a", false},                                       // nor a carriage return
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
