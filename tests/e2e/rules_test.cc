// SPDX-License-Identifier: ISC
// The binary's access-control and ownership rules: which of an entry's
// ACL and owner lines are written, with their continuation lines.
#include "e2e/run_binary.h"

#include <gtest/gtest.h>

#include <string>

namespace aclstrip::testing {
namespace {

// Each case gives a name, the input, the exact expected output and, where the run must fail, the
// message from unfit_at and status 1; the others expect no message and status 0. In these cases,
// ACL lines are written only when the entry's latest aclsource names its own DN, and owner lines
// only when ownersource does. Source lines and inheritOnCreate are never written, flags reset at
// each dn, and continuation lines go with their line. For example, in the first case "cn=a,\n o=x"
// joins to "cn=a,o=x", which equals the dn, so "aclentry: e1", its " more" and the aclpropagate
// line stay.
const binary_case rules_cases[] = {
    {"source naming the entry keeps its ACL lines",
     "dn: cn=a,o=x\naclsource: cn=a,\n o=x\naclentry: e1\n more\naclpropagate: TRUE\ncn: a\n",
     "dn: cn=a,o=x\naclentry: e1\n more\naclpropagate: TRUE\ncn: a\n\n"},
    {"source naming another entry drops them",
     "dn: cn=a,o=x\ncn: a\naclsource: o=x\naclentry: e1\n more\naclpropagate: TRUE\nsn: b\n",
     "dn: cn=a,o=x\ncn: a\nsn: b\n\n"},
    {"ACL lines before the source line are dropped",
     "dn: cn=a\naclentry: before\n cont\naclsource: cn=a\naclentry: after\n",
     "dn: cn=a\naclentry: after\n\n"},
    {"no source lines drop every ACL and owner line",
     "dn: cn=a\naclentry: x\nentryowner: y\n z\nownerpropagate: TRUE\ncn: a\n",
     "dn: cn=a\ncn: a\n\n"},
    {"flags do not carry into the next entry",
     "dn: cn=a\naclsource: cn=a\naclentry: x\n\ndn: cn=b\naclentry: y\n",
     "dn: cn=a\naclentry: x\n\ndn: cn=b\n\n"},
    {"a later source line replaces the earlier",
     "dn: cn=a\naclsource: cn=a\naclentry: 1\naclsource: o=x\naclentry: 2\naclsource: CN=A\naclentry: 3\n",
     "dn: cn=a\naclentry: 1\naclentry: 3\n\n"},
    {"ACL and owner flags are independent",
     "dn: cn=a\naclsource: cn=a\nownersource: o=x\naclentry: 1\nentryowner: 2\nownerpropagate: 3\naclpropagate: 4\n",
     "dn: cn=a\naclentry: 1\naclpropagate: 4\n\n"},
    {"ownership kept while ACLs are dropped",
     "dn: cn=a\naclsource: o=x\nownersource: cn=a\naclentry: 1\nentryowner: 2\n 2b\nownerpropagate: 3\n",
     "dn: cn=a\nentryowner: 2\n 2b\nownerpropagate: 3\n\n"},
    {"types match in any letter case",
     "dn: cn=a\nACLSOURCE: cn=a\nACLENTRY: 1\nAclPropagate: 2\nOwnerSource: o=x\nENTRYOWNER: 3\nINHERITONCREATE: x\n",
     "dn: cn=a\nACLENTRY: 1\nAclPropagate: 2\n\n"},
    {"types with options or a blank before the colon are ordinary",
     "dn: cn=a\naclentry;x: 1\naclentry : 2\naclsource ;y: o=x\ninheritOnCreate : z\naclsource: o=x\n",
     "dn: cn=a\naclentry;x: 1\naclentry : 2\naclsource ;y: o=x\ninheritOnCreate : z\n\n"},
    {"inheritOnCreate is never written, with or without value",
     "dn: cn=a\ninheritOnCreate: TRUE\n cont\ninheritOnCreate:\ncn: a\ninheritoncreate:",
     "dn: cn=a\ncn: a\n\n"},
    {"ACL and owner lines without a value follow their class",
     "dn: cn=a\naclsource: cn=a\naclentry:\nentryowner:\naclpropagate:",
     "dn: cn=a\naclentry:\naclpropagate:\n"},
    {"continuation lines follow their line across the closing blank line",
     "dn: cn=a\naclentry: x\n\n dropped\ndn: cn=b\ncn: b\n kept\n\n kept too\n",
     "dn: cn=a\n\ndn: cn=b\ncn: b\n kept\n\n kept too\n"},
    {"a source line's continuation lines are dropped after the blank line too",
     "dn: cn=a\naclsource: cn=a\n\n dropped\ndn: cn=b\n",
     "dn: cn=a\n\ndn: cn=b\n\n"},
    {"source line without a value is unfit",
     "dn: cn=a\ncn: a\naclsource:",
     "dn: cn=a\ncn: a\n",
     unfit_at(3), 1},
    {"owner source line without a value is unfit",
     "dn: cn=a\nownersource:",
     "dn: cn=a\n",
     unfit_at(2), 1},
    {"an empty source value is compared like any other",
     "dn:\naclsource:\naclentry: 1\n\ndn: cn=a\naclsource:\naclentry: 2\n",
     "dn:\naclentry: 1\n\ndn: cn=a\n\n"},
    {"a DN written differently names the same entry",
     "dn: cn=Admin,o=Example\naclsource: CN=ADMIN, O=EXAMPLE\naclentry: 1\n",
     "dn: cn=Admin,o=Example\naclentry: 1\n\n"},
    {"telephone numbers, long names and mapped characters name the same entry",
     "dn: telephoneNumber=555-0100,cn=a b,o=x\naclsource: 2.5.4.20=555 0100,commonName=a\\09b,o=x\naclentry: 1\n"
     "ownersource: TELEPHONENUMBER=5550100, CN=A\\E2\\80\\A8\\C2\\ADB, O=X\nentryowner: 2\n",
     "dn: telephoneNumber=555-0100,cn=a b,o=x\naclentry: 1\nentryowner: 2\n\n"},
    {"a hyphen still counts in a name",
     "dn: cn=555-0100,o=x\naclsource: cn=5550100,o=x\naclentry: 1\n",
     "dn: cn=555-0100,o=x\n\n"},
    {"a base64 dn matches a plain source",
     "dn:: Y249YWRtaW4sbz1leGFtcGxl\naclsource: CN=Admin ; O=Example\naclentry: 1\n",
     "dn:: Y249YWRtaW4sbz1leGFtcGxl\naclentry: 1\n\n"},
    {"folded dn and source lines are compared whole",
     "dn: cn=Human Resources Payroll,ou=Peo\n ple,o=Example Corp\n"
     "aclsource: cn=Human Resources Payroll,ou=People,o=Exa\n mple Corp\naclentry: 1\n",
     "dn: cn=Human Resources Payroll,ou=Peo\n ple,o=Example Corp\naclentry: 1\n\n"},
    {"a folded source naming a descendant is another entry",
     "dn: cn=a,o=x\naclsource: cn=a,o=x\n ,c=us\naclentry: 1\n",
     "dn: cn=a,o=x\n\n"},
    {"folded base64 dn and source lines are joined before decoding",
     "dn:: Y249SHVtYW4gUmVzb3VyY2VzIFBheXJvbGwsb3U9UGVvcGxlLG89RXhhbXBsZ\n SBDb3Jw\n"
     "aclsource:: Y249SHVtYW4gUmVzb3VyY2VzIFBheXJvbGwsb3U9UGVv\n cGxlLG89RXhhbXBsZSBDb3Jw\n"
     "aclentry: 1\n",
     "dn:: Y249SHVtYW4gUmVzb3VyY2VzIFBheXJvbGwsb3U9UGVvcGxlLG89RXhhbXBsZ\n SBDb3Jw\naclentry: 1\n\n"},
    {"a folded dn in a file of CRLF line ends matches its source unfolded",
     "dn: cn=Human Res\r\n ources,o=x\r\naclsource: cn=Human Resources,o=x\r\naclentry: 1\r\n"
     "ownersource: cn=Human\r\n  Resources,o=x\r\nentryowner: 2\r\n",
     "dn: cn=Human Res\r\n ources,o=x\r\naclentry: 1\r\nentryowner: 2\r\n\n"},
    {"canonically equivalent spellings and the dotted capital I name the same entry",
     "dn: cn=\\E1\\BE\\B7,o=\\C4\\B0stanbul\naclsource: cn=\\CE\\B1\\CD\\85\\CD\\82,o=istanbul\naclentry: 1\n"
     "ownersource: CN=\\CE\\91\\CD\\82\\CD\\85,O=I\\CC\\87STANBUL\nentryowner: 2\n",
     "dn: cn=\\E1\\BE\\B7,o=\\C4\\B0stanbul\naclentry: 1\nentryowner: 2\n\n"},
    {"every name and OID of a type a directory ships names it",
     "dn: pseudonym=x,dmdName=y,o=z\naclsource: 2.5.4.65=X,OID.2.5.4.54=Y,organizationName=Z\naclentry: 1\n"
     "ownersource: pseudonym=x,dmdName=y,2.5.4.11=z\nentryowner: 2\n",
     "dn: pseudonym=x,dmdName=y,o=z\naclentry: 1\n\n"},
    {"a DN within a DN is compared as a DN",
     "dn: manager=cn=x\\,o=y,o=z\naclsource: MANAGER=CN=X\\, O=Y, O=Z\naclentry: 1\n"
     "ownersource: manager=cn=x\\+o=y,o=z\nentryowner: 2\n",
     "dn: manager=cn=x\\,o=y,o=z\naclentry: 1\n\n"},
    {"postal addresses compare by line and encoded strings as strings",
     "dn: postalAddress=1 Main St $ Town,telephoneNumber=\\+1 555-0100\n"
     "aclsource: postalAddress=1 main st$town,telephoneNumber=#130b2b31203535352d30313030\naclentry: 1\n"
     "ownersource: postalAddress=1 main st town,telephoneNumber=\\+1 555-0100\nentryowner: 2\n",
     "dn: postalAddress=1 Main St $ Town,telephoneNumber=\\+1 555-0100\naclentry: 1\n\n"},
    {"base64 sources decode whatever ends their line",
     "dn: cn=x\r\naclsource:: Y249eA==\r\naclentry: m\r\nownersource:: Y24 9eA== \t\r\nentryowner: o\r\n",
     "dn: cn=x\r\naclentry: m\r\nentryowner: o\r\n\n"},
    {"an empty dn matches an empty source whatever their line ends",
     "dn: \naclsource: \r\naclentry: 1\n",
     "dn: \naclentry: 1\n\n"},
    {"a base64 value that holds no DN matches the same bytes written out",
     "dn: cn=a+\naclsource:: Y249YSs=\naclentry: 1\nownersource:: Q049YSs=\nentryowner: 2\n",
     "dn: cn=a+\naclentry: 1\n\n"},
    {"instants and quoted values compare as a server reads them",
     "dn: createTimestamp=20200102030000Z,cn=aqb\naclsource: 2.5.18.1=2020010204\\+01,cn=\"a\\qb\"\naclentry: 1\n"
     "ownersource: createTimestamp=20200102030000.5Z,cn=aqb\nentryowner: 2\n",
     "dn: createTimestamp=20200102030000Z,cn=aqb\naclentry: 1\n\n"},
    {"source lines compare with the entry's own dn, not an earlier one",
     "dn: cn=a\naclsource: cn=a\naclentry: 1\n\ndn: cn=b\naclsource: cn=a\naclentry: 2\n",
     "dn: cn=a\naclentry: 1\n\ndn: cn=b\n\n"},
};

// The fixture adds nothing of its own: TestWithParam supplies GetParam, which hands each instance
// one binary_case from the table.
class rules : public ::testing::TestWithParam<binary_case> {};

// The test body runs once for each row of rules_cases. Its outcome depends only on that row,
// because every run gets a fresh directory that is removed afterwards, so a row can be added,
// removed or reordered without affecting the others.
TEST_P(rules, keep_only_what_the_entry_set_itself)
{
    // expect_case builds a request holding only the case's input, with no arguments, the default
    // limits and captured output. It writes the input as input.ldif in a new run directory and
    // runs the binary there. It then compares output, error text and exit status exactly, so a
    // single extra byte or a missing closing blank line fails the case.
    expect_case(GetParam());
}

// Each instance is named "case_" followed by the row's index rather than its sentence, because
// gtest accepts only letters, digits and underscores in names and rejects duplicates. The
// SCOPED-free failure output therefore shows the index, and the matching name and input come from
// the table row with that index.
INSTANTIATE_TEST_SUITE_P(cases, rules, ::testing::ValuesIn(rules_cases),
                         [](const auto& param) { return "case_" + std::to_string(param.index); });

}  // namespace
}  // namespace aclstrip::testing
