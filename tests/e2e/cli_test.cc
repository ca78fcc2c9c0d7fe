// SPDX-License-Identifier: ISC
// The binary's command line, file checks and faults: every message and
// exit status, exactly.
#include "e2e/run_binary.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace aclstrip::testing {
namespace {

const std::string usage_line = "usage: aclstrip inputfile \n";
const std::string good_input = "dn: cn=a\ncn: a\n";
const std::string good_output = "dn: cn=a\ncn: a\n\n";

std::string open_failure(const std::string& file)
{
    return "aclstrip unable to open input file " + file + ".\n";
}

struct command_case {
    const char* name;
    std::vector<std::string> args;
    std::string prepare_shell;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const command_case& c, std::ostream* os) { *os << c.name; }

const command_case command_cases[] = {
    {"no argument", {}, "", "", usage_line, 1},
    {"two arguments", {"input.ldif", "input.ldif"}, "", "", usage_line, 1},
    {"question mark", {"?"}, "", "", usage_line, 1},
    {"hyphen question mark", {"-?"}, "", "", usage_line, 1},
    {"question mark with a blank is a file name", {"? "}, "", "", open_failure("? "), 1},
    {"lone hyphen is a file name", {"-"}, "", "", open_failure("-"), 1},
    {"option-like file name", {"-h"}, "", "", open_failure("-h"), 1},
    {"missing file", {"missing.ldif"}, "", "", open_failure("missing.ldif"), 1},
    {"empty argument", {""}, "", "", open_failure(""), 1},
    {"directory", {"."}, "", "", open_failure("."), 1},
    {"FIFO is refused without waiting", {"fifo"}, "mkfifo fifo", "", open_failure("fifo"), 1},
    {"device node", {"/dev/null"}, "", "", open_failure("/dev/null"), 1},
    {"dangling symbolic link", {"link"}, "ln -s nowhere link", "", open_failure("link"), 1},
    {"symbolic link to the input", {"link"}, "ln -s input.ldif link", good_output, "", 0},
    {"relative path stays as written", {"./sub/../input.ldif"}, "mkdir sub", good_output, "", 0},
    {"read failure is no end of input", {"/proc/self/mem"}, "", "",
     "aclstrip unable to read input file /proc/self/mem.\n", 1},
};

class command : public ::testing::TestWithParam<command_case> {};

TEST_P(command, says_exactly_what_went_wrong)
{
    const command_case& c = GetParam();
    const run_result result = run_aclstrip({.input = good_input, .args = c.args, .prepare_shell = c.prepare_shell});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(cases, command, ::testing::ValuesIn(command_cases),
                         [](const auto& param) { return "case_" + std::to_string(param.index); });

std::string many_lines()
{
    std::string big = "dn: cn=a\n";
    for (int i = 0; i < 100000; ++i)
        big += "description: a line that fills the output buffer\n";
    return big;
}

TEST(output_failure, full_device_is_reported)
{
    const run_result result = run_aclstrip({.input = good_input, .output = output_to::dev_full});
    EXPECT_EQ(result.err, "aclstrip unable to write standard output.\n");
    EXPECT_EQ(result.status, 1);
}

TEST(output_failure, closed_standard_output_is_reported)
{
    // The input is then opened as descriptor 1, and is not standard output.
    const run_result result = run_aclstrip({.input = good_input, .output = output_to::closed});
    EXPECT_EQ(result.err, "aclstrip unable to write standard output.\n");
    EXPECT_EQ(result.status, 1);
}

TEST(output_failure, nothing_to_write_never_fails)
{
    for (const output_to output : {output_to::closed, output_to::dev_full}) {
        const run_result result = run_aclstrip({.input = "version: 1\n\n", .output = output});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// Stops are told in the order of the output: the lines before an unfit one
// are written first, and a failure of that write is the first failure. With
// nothing to write before it, the unfit line is.
TEST(output_failure, unfit_input_after_a_failed_write_gives_the_write_failure)
{
    const run_result result = run_aclstrip({.input = good_input + "\n#\n", .output = output_to::dev_full});
    EXPECT_EQ(result.err, "aclstrip unable to write standard output.\n");
    EXPECT_EQ(result.status, 1);
    const run_result first = run_aclstrip({.input = "#\n", .output = output_to::dev_full});
    EXPECT_EQ(first.err, unfit_at(1));
    EXPECT_EQ(first.status, 1);
}

// An unfit line at about 700 KB, 900 KB and 1 MB of a larger export, whose
// output goes nowhere: the lines before the unfit one fail to be written,
// and that is the first failure, however the run is cut into work.
TEST(output_failure, the_failure_told_is_the_first_in_the_output_wherever_the_stop_stands)
{
    std::string entries;
    for (int entry = 0; entries.size() < 1200000; ++entry)
        entries += "dn: cn=e" + std::to_string(entry) + ",o=x\ncn: e\ndescription: a line of text\n\n";
    for (const std::size_t at : {700000U, 900000U, 1000000U}) {
        SCOPED_TRACE("unfit line at " + std::to_string(at));
        const std::size_t cut = entries.find("\ndn:", at) + 1;
        const std::string input = entries.substr(0, cut) + "# unfit\n" + entries.substr(cut);
        for (const output_to output : {output_to::dev_full, output_to::closed}) {
            const run_result result = run_aclstrip({.input = input, .output = output});
            EXPECT_EQ(result.err, "aclstrip unable to write standard output.\n");
            EXPECT_EQ(result.status, 1);
        }
        const run_result written = run_aclstrip({.input = input});
        EXPECT_EQ(written.err, unfit_at(static_cast<std::uint64_t>(std::count(input.begin(), input.begin() + cut, '\n')) + 1));
        EXPECT_TRUE(written.out == input.substr(0, cut));
    }
}

TEST(output_failure, many_lines_to_a_full_device_stop_the_run)
{
    const run_result result = run_aclstrip({.input = many_lines(), .output = output_to::dev_full});
    EXPECT_EQ(result.err, "aclstrip unable to write standard output.\n");
    EXPECT_EQ(result.status, 1);
}

TEST(output_failure, full_non_blocking_pipe_is_waited_on)
{
    const std::string input = many_lines();
    const run_result result = run_aclstrip({.input = input, .output = output_to::slow_pipe});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), input.size() + 1);
    EXPECT_TRUE(result.out == input + "\n");
}

TEST(output_failure, broken_pipe_ends_the_run_as_a_pipe_should)
{
    // SIGPIPE ends the run by default; ignored, the failed write is reported.
    const run_result by_signal = run_aclstrip({.input = good_input, .output = output_to::broken_pipe});
    EXPECT_EQ(by_signal.err, "");
    EXPECT_EQ(by_signal.status, 128 + SIGPIPE);
    const run_result ignored =
        run_aclstrip({.input = good_input, .output = output_to::broken_pipe, .sigpipe_ignored = true});
    EXPECT_EQ(ignored.err, "aclstrip unable to write standard output.\n");
    EXPECT_EQ(ignored.status, 1);
}

TEST(output_failure, a_file_size_limit_is_a_write_failure)
{
    // Under ulimit -f a write past the limit fails with EFBIG instead of the
    // process being killed by SIGXFSZ.
    const run_result result = run_aclstrip({.input = many_lines(), .file_size_limit = 64 << 10});
    EXPECT_EQ(result.err, "aclstrip unable to write standard output.\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.size(), 64U << 10);
}

TEST(same_file, appending_to_the_input_is_refused)
{
    const run_result result = run_aclstrip({.input = good_input, .output = output_to::input_file});
    EXPECT_EQ(result.err, "aclstrip input file input.ldif is also the output file.\n");
    EXPECT_EQ(result.out, good_input);
    EXPECT_EQ(result.status, 1);
}

TEST(same_file, a_name_swapped_to_the_output_after_its_check_is_refused)
{
    if (!can_hold_system_calls())
        GTEST_SKIP() << "the binary's system calls cannot be held under an emulator";
    // "link" leads to another file when the binary checks the name, and to
    // the output file (the input, appended to) when it opens it.
    const run_result result = run_aclstrip({.input = good_input,
                                            .args = {"link"},
                                            .output = output_to::input_file,
                                            .file_size_limit = 1 << 20,
                                            .prepare_shell = "cp input.ldif other.ldif && ln -s other.ldif link",
                                            .at_open_shell = "ln -sfn input.ldif link"});
    ASSERT_TRUE(result.held_at_open) << "status " << result.status << " (125: ptrace refused)";
    EXPECT_EQ(result.err, "aclstrip input file link is also the output file.\n");
    // Sizes first: a run that fed on its output has up to a megabyte of it.
    EXPECT_EQ(result.out.size(), good_input.size());
    EXPECT_TRUE(result.out == good_input);
    EXPECT_EQ(result.status, 1);
}

// How the binary reads: on its reading thread, on one CPU (where the
// thread would only take turns with the filter), and where no thread can
// start.
struct reading_case {
    const char* name;
    unsigned cpus;
    bool threads_refused;
};

const reading_case reading_cases[] = {
    {"reading thread", 0, false},
    {"one CPU", 1, false},
    {"no thread could start", 0, true},
};

// An export of several read blocks.
std::string export_of_blocks()
{
    std::string big = "dn: cn=a\n";
    while (big.size() < (3u << 20))
        big += "description: a line among enough for several reads of the input\n";
    return big;
}

unsigned allowed_cpus()
{
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed)) : 1;
}

const std::string changed_message = "aclstrip input file input.ldif changed while it was read.\n";

TEST(changed_input, a_file_cut_short_while_read_is_reported_after_what_was_written)
{
    if (!can_hold_system_calls())
        GTEST_SKIP() << "the binary's system calls cannot be held under an emulator";
    const std::string input = export_of_blocks();
    constexpr std::size_t cut = 1500000;
    for (const reading_case& c : reading_cases) {
        SCOPED_TRACE(c.name);
        const run_result result = run_aclstrip({.input = input,
                                                .threads_refused = c.threads_refused,
                                                .held_read = 2,
                                                .at_read_shell = "truncate -s " + std::to_string(cut) + " input.ldif",
                                                .cpus = c.cpus});
        ASSERT_TRUE(result.held_at_read);
        EXPECT_EQ(result.err, changed_message);
        EXPECT_EQ(result.status, 1);
#ifdef ACLSTRIP_RANGED
        // The workers read ranges side by side: what one of them read before
        // the cut is written up to the range that met it.
        EXPECT_TRUE(input.compare(0, result.out.size(), result.out) == 0 && result.out.back() == '\n')
            << result.out.size() << " bytes out";
#else
        EXPECT_TRUE(result.out == input.substr(0, input.rfind('\n', cut - 1) + 1)) << result.out.size() << " bytes out";
#endif
    }
}

TEST(changed_input, a_file_grown_while_read_is_reported_and_the_growth_not_read)
{
    if (!can_hold_system_calls())
        GTEST_SKIP() << "the binary's system calls cannot be held under an emulator";
    const std::string input = export_of_blocks();
    for (const reading_case& c : reading_cases) {
        SCOPED_TRACE(c.name);
        const run_result result = run_aclstrip({.input = input,
                                                .threads_refused = c.threads_refused,
                                                .held_read = 2,
                                                .at_read_shell = "printf 'cn: grown\\n' >> input.ldif",
                                                .cpus = c.cpus});
        ASSERT_TRUE(result.held_at_read);
        EXPECT_EQ(result.err, changed_message);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.out == input) << result.out.size() << " bytes out";
    }
}

TEST(stop, never_waits_for_a_read_that_does_not_return)
{
    // A stalled network or FUSE file: the read that the reading thread
    // starts while the first block is filtered never returns, and the first
    // block ends in an unfit line. Without a thread, no read is made after
    // the message at all.
    if (!can_hold_system_calls())
        GTEST_SKIP() << "the binary's system calls cannot be held under an emulator";
#ifdef ACLSTRIP_RANGED
    GTEST_SKIP() << "the workers read in no fixed order; the ranged filter's unit tests stall a read instead";
#endif
    std::string input = export_of_blocks();
    const std::size_t unfit_offset = input.find('\n', 1000000) + 1;
    input.insert(unfit_offset, "no colon\n");
    const auto line_number = static_cast<std::uint64_t>(std::count(input.begin(), input.begin() + unfit_offset, '\n') + 1);
    for (const reading_case& c : reading_cases) {
        SCOPED_TRACE(c.name);
        const run_result result = run_aclstrip({.input = input,
                                                .threads_refused = c.threads_refused,
                                                .held_read = 2,
                                                .read_never_returns = true,
                                                .cpus = c.cpus,
                                                .time_limit = std::chrono::seconds(20)});
        EXPECT_FALSE(result.timed_out);
        if (c.cpus != 0 || c.threads_refused) {
            EXPECT_FALSE(result.held_at_read) << "a read after the message";
        }
        EXPECT_TRUE(result.out == input.substr(0, unfit_offset)) << result.out.size() << " bytes out";
        EXPECT_EQ(result.err, unfit_at(line_number));
        EXPECT_EQ(result.status, 1);
    }
}

TEST(reading_thread, runs_only_where_two_cpus_are_usable)
{
    if (!can_hold_system_calls())
        GTEST_SKIP() << "the binary's system calls cannot be held under an emulator";
#ifdef ACLSTRIP_RANGED
    GTEST_SKIP() << "a build that always takes ranges has no reading thread";
#endif
    const std::string input = export_of_blocks();
    const run_result expected = run_aclstrip({.input = input});
    for (const unsigned cpus : {1U, 2U}) {
        SCOPED_TRACE(std::to_string(cpus) + " CPUs");
        if (cpus > allowed_cpus())
            continue;
        const run_result result = run_aclstrip({.input = input, .held_read = 1, .cpus = cpus});
        ASSERT_TRUE(result.held_at_read);
        EXPECT_EQ(result.threads_at_read, static_cast<int>(cpus));
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out == expected.out);
    }
}

TEST(unicode_data, no_data_file_changes_or_stops_the_run)
{
    // ICU would look for its normalization data under $ICU_DATA first. The
    // custom file folds nothing but A, so \u00c9 and \u00e9 would differ; the
    // damaged one points the normalizer past the end of its data.
    const std::string data_dir = std::string("icu/") + ACLSTRIP_ICU_DATA_NAME;
    for (const std::string file : {"custom_nfkc_cf.nrm", "damaged_nfkc_cf.nrm"}) {
        SCOPED_TRACE(file);
        const run_result result = run_aclstrip(
            {.input = "dn: cn=\xC3\x89mile,o=x\naclsource: cn=\xC3\xA9mile,o=x\naclentry: kept\n",
             .prepare_shell = "mkdir -p " + data_dir + " && cp '" ACLSTRIP_TEST_DATA "/" + file + "' " + data_dir +
                              "/nfkc_cf.nrm",
             .environment = {"ICU_DATA=icu"}});
        EXPECT_EQ(result.out, "dn: cn=\xC3\x89mile,o=x\naclentry: kept\n\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(permissions, unreadable_file_is_refused)
{
    const run_result result =
        run_aclstrip({.input = good_input, .unprivileged = true, .prepare_shell = "chmod 000 input.ldif"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, open_failure("input.ldif"));
    EXPECT_EQ(result.status, 1);
}

TEST(permissions, path_through_an_unsearchable_directory_is_refused)
{
    const run_result result = run_aclstrip({.input = good_input,
                                            .args = {"locked/input.ldif"},
                                            .unprivileged = true,
                                            .prepare_shell = "mkdir locked && cp input.ldif locked && chmod 600 locked"});
    EXPECT_EQ(result.err, open_failure("locked/input.ldif"));
    EXPECT_EQ(result.status, 1);
}

TEST(out_of_memory, one_huge_line_stops_the_run_with_the_message)
{
#ifdef ACLSTRIP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    // qemu-user ignores RLIMIT_AS for the program it runs (and needs more
    // address space than the limit for itself); the cross test sets this.
    if (std::getenv("ACLSTRIP_UNDER_EMULATOR") != nullptr)
        GTEST_SKIP() << "under an emulator, which does not apply the address space limit";
    // 256 MiB of address space holds the program but not the buffer for a 200 MB line.
    const run_result result = run_aclstrip({.input = good_input,
                                            .address_space_limit = 256ul << 20,
                                            .prepare_shell = "head -c 200000000 /dev/zero | tr '\\0' x >> input.ldif"});
    EXPECT_EQ(result.out, "dn: cn=a\ncn: a\n");
    EXPECT_EQ(result.err, "out of memory, program stopped\n");
    EXPECT_EQ(result.status, 1);
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every kind of DN the normalizer takes apart, a folded dn line, a line
// longer than the read buffer and enough entries for many writes.
std::string varied_export()
{
    std::string out = "version: 1\n\n";
    for (int entry = 0; entry < 20000; ++entry) {
        const std::string id = std::to_string(entry);
        out += entry % 3 == 0 ? "dn: cn=\\4a" + id + "+uid=" + id + ",o=Example\n"
                              : "dn: cn=user " + id + ",\n ou=people,o=example\n";
        out += "aclsource: " + std::string(entry % 2 == 0 ? "CN=user " + id + ",OU=People, O=Example" : "o=example") + "\n";
        out += "aclentry: access-id:cn=admin:normal:rwsc\n";
        out += "ownersource: #04024869\nentryowner: access-id:cn=admin\n";
        if (entry == 5000)
            out += "description: " + std::string(3 << 20, 'x') + "\n";
        out += "cn: user " + id + "\n\n";
    }
    return out;
}

TEST(small_stack, a_48_kib_stack_is_enough)
{
    // cat and awk run with this stack; the tool keeps its large state on the
    // heap. The sanitizer build fits in it too.
    constexpr unsigned long stack = 48ul << 10;
    const std::string examples = ACLSTRIP_EXAMPLES;
    const run_result example = run_aclstrip({.input = file_text(examples + "/export.ldif"), .stack_limit = stack});
    EXPECT_EQ(example.out, file_text(examples + "/export.stripped.ldif"));
    EXPECT_EQ(example.err, "");
    EXPECT_EQ(example.status, 0);

    const std::string input = varied_export();
    const run_result expected = run_aclstrip({.input = input});
    const run_result result = run_aclstrip({.input = input, .stack_limit = stack});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_GT(result.out.size(), input.size() / 2);
    EXPECT_TRUE(result.out == expected.out) << "the outputs differ; sizes " << result.out.size() << " and "
                                            << expected.out.size();
}

}  // namespace
}  // namespace aclstrip::testing
