// SPDX-License-Identifier: ISC
// The binary over whole exports: the shape of the input, what is left out,
// what is written, and where unfit input stops the run.
#include "e2e/run_binary.h"

#include <gtest/gtest.h>

#include <string>

namespace aclstrip::testing {
namespace {

using namespace std::string_literals;

// A value of `length` bytes, so that "a: " + value + "\n" has length + 4 bytes.
std::string filler(std::size_t length) { return std::string(length, 'v'); }

const binary_case stream_cases[] = {
    {"empty file", "", "", "", 0},
    {"only the version header", "version: 1\n\n", "", "", 0},
    {"only the version line", "version: 1\n", "", "", 0},
    {"version header in capitals", "VERSION: 1\n\ndn: a\n", "dn: a\n\n", "", 0},
    {"other version number", "version: 2\n\ndn: a\n", "", unfit_at(1), 1},
    {"version header with carriage return", "version: 1\r\n\r\ndn: a\n", "", unfit_at(1), 1},
    {"version header then a non-blank line", "version: 1\ndn: a\n", "", unfit_at(2), 1},
    {"version line inside an entry", "dn: a\nversion: 1\n", "dn: a\nversion: 1\n\n", "", 0},
    {"comment line first", "# export\ndn: a\n", "", unfit_at(1), 1},
    {"comment line between entries", "dn: a\n\n# c\ndn: b\n", "dn: a\n\n", unfit_at(3), 1},
    {"comment line inside an entry", "dn: a\nb: c\n#c\n", "dn: a\nb: c\n", unfit_at(3), 1},
    {"local entry at line 1", "dn: CN=LOCALHOST\nx: y\n# kept out\n z\n\ndn: a\n", "dn: a\n\n", "", 0},
    {"local entry after the header in lower case",
     "version: 1\n\ndn: cn=localhost\nfoo\n\ndn: a\nb: c\n\n", "dn: a\nb: c\n\n", "", 0},
    {"local entry to the end of the input", "dn: cn=localhost\nx: y\n", "", "", 0},
    {"local entry without the blank after the colon", "dn:CN=LOCALHOST\n", "dn:CN=LOCALHOST\n\n", "", 0},
    {"local entry with a blank after the name", "dn: CN=LOCALHOST \n", "dn: CN=LOCALHOST \n\n", "", 0},
    {"local entry later in the file", "dn: a\n\ndn: CN=LOCALHOST\nx: y\n",
     "dn: a\n\ndn: CN=LOCALHOST\nx: y\n\n", "", 0},
    {"skipped lines count in line numbers", "dn: cn=localhost\na: b\n\ndn: a\n\n\n", "dn: a\n\n", unfit_at(6), 1},
    {"last entry closed after a blank line", "dn: a\nb: c\n\n", "dn: a\nb: c\n\n", "", 0},
    {"last entry closed at the end", "dn: a\nb: c\n", "dn: a\nb: c\n\n", "", 0},
    {"last line without newline", "dn: a\nb: c", "dn: a\nb: c\n", "", 0},
    {"blank line of spaces and tabs", "dn: a\n \t \ndn: b\n", "dn: a\n\ndn: b\n\n", "", 0},
    {"last line of blanks without newline", "dn: a\n  ", "dn: a\n  \n", "", 0},
    {"lines ending in carriage returns", "dn: a\r\nb: c\r\n\r\ndn: b\r\n", "dn: a\r\nb: c\r\n", unfit_at(3), 1},
    {"two blank lines", "dn: a\n\n\ndn: b\n", "dn: a\n\n", unfit_at(3), 1},
    {"blank line before the first entry", "\ndn: a\n", "", unfit_at(1), 1},
    {"entry opening with another type", "cn: a\n", "", unfit_at(1), 1},
    {"dn type in capitals", "DN: a\n", "DN: a\n\n", "", 0},
    {"dn type with a blank before the colon", "dn : a\n", "", unfit_at(1), 1},
    {"empty DN", "dn:\nb: c\n", "dn:\nb: c\n\n", "", 0},
    {"dn line without value at the end", "dn: a\n\ndn:", "dn: a\n\n", unfit_at(3), 1},
    {"second dn line is an ordinary line", "dn: a\ndn: b\n", "dn: a\ndn: b\n\n", "", 0},
    {"continuation line before the first entry", " x\ndn: a\n", " x\ndn: a\n\n", "", 0},
    {"continuation lines between entries", "dn: a\nb: c\n\n d\ndn: e\n", "dn: a\nb: c\n\n d\ndn: e\n\n", "", 0},
    {"line beginning with a tab and no colon", "dn: a\n\tx\n", "dn: a\n", unfit_at(2), 1},
    {"line beginning with a tab and a colon", "dn: a\n\tx: y\n", "dn: a\n\tx: y\n\n", "", 0},
    {"line without a colon", "dn: a\nb: c\nnothing\nd: e\n", "dn: a\nb: c\n", unfit_at(3), 1},
    {"NUL bytes are ordinary bytes", "dn: a\0b\nc: x\0y\n\0: z\n"s, "dn: a\0b\nc: x\0y\n\0: z\n\n"s, "", 0},
    {"NUL byte in a line without a colon", "dn: a\nb\0:\n\0\n"s, "dn: a\nb\0:\n"s, unfit_at(3), 1},
    {"line of 1023 bytes before its newline", "dn: a\nb: " + filler(1020) + "\nc: d\n",
     "dn: a\nb: " + filler(1020) + "\nc: d\n\n", "", 0},
    {"line of 100000 bytes", "dn: a\nb: " + filler(100000) + "\n\ndn: c\nx\n",
     "dn: a\nb: " + filler(100000) + "\n\ndn: c\n", unfit_at(5), 1},
    {"dn line longer than 1023 bytes", "dn: " + filler(3000) + "\nb: c\n", "dn: " + filler(3000) + "\nb: c\n\n", "", 0},
    {"local entry line of 1023 bytes", "dn: cn=localhost\nx: " + filler(1020) + "\ny: z\n\ndn: a\n", "dn: a\n\n", "", 0},
};

// Has no members of its own. It gives TEST_P and INSTANTIATE_TEST_SUITE_P a suite to name, with
// binary_case as its parameter type.
class stream : public ::testing::TestWithParam<binary_case> {};

// One test body is run once for each row of stream_cases, so each case passes or fails on its own.
TEST_P(stream, writes_what_the_export_holds)
{
    // Every difference in output, messages or status is judged by expect_case, so this body holds
    // no checks of its own.
    expect_case(GetParam());
}

// Googletest accepts only letters, digits and underscores in a parameter's name, so every other
// byte of the case's name becomes '_'. For example, "empty file" becomes "empty_file". The names
// must stay unique after this, so two case names that differ only in punctuation or spacing would
// clash.
std::string case_name(const ::testing::TestParamInfo<binary_case>& info)
{
    std::string name;
    // The cast keeps bytes above 127 from reaching std::isalnum as negative values, which it does
    // not accept.
    for (const char* c = info.param.name; *c != '\0'; ++c)
        name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return name;
}

// ValuesIn takes the rows in table order, and case_name names each one. The first row's full test
// name is therefore cases/stream.writes_what_the_export_holds/empty_file.
INSTANTIATE_TEST_SUITE_P(cases, stream, ::testing::ValuesIn(stream_cases), case_name);

}  // namespace
}  // namespace aclstrip::testing
