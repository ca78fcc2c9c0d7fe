// SPDX-License-Identifier: ISC
// Runs the built aclstrip binary as a shell would and captures what it says.
#include "e2e/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace aclstrip::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

fs::path make_run_directory()
{
    std::string pattern = (fs::temp_directory_path() / "aclstrip-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const run_request& request, const fs::path& dir, const char* binary,
                             char* const* argv)
{
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    switch (request.output) {
    case output_to::capture:
        dup2(open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        break;
    case output_to::dev_full:
        dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        break;
    case output_to::closed:
        close(STDOUT_FILENO);
        break;
    case output_to::input_file:
        dup2(open("input.ldif", O_WRONLY | O_APPEND), STDOUT_FILENO);
        break;
    }
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    if (request.address_space_limit != 0) {
        const rlimit limit{request.address_space_limit, request.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (request.stack_limit != 0) {
        const rlimit limit{request.stack_limit, request.stack_limit};
        setrlimit(RLIMIT_STACK, &limit);
    }
    if (request.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(126);
    }
    execv(binary, argv);
    _exit(127);
}

}  // namespace

run_result run_aclstrip(const run_request& request)
{
    const fs::path dir = make_run_directory();
    fs::path binary = ACLSTRIP_BINARY;
    if (request.input)
        write_file(dir / "input.ldif", *request.input);
    if (request.unprivileged) {
        // The unprivileged user must reach the binary and the directory.
        fs::copy_file(binary, dir / "aclstrip");
        binary = dir / "aclstrip";
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        if (request.input)
            fs::permissions(dir / "input.ldif", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                    fs::perms::others_read);
    }
    if (!request.prepare_shell.empty()) {
        const std::string command = "cd '" + dir.string() + "' && " + request.prepare_shell;
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("preparing the run failed: " + request.prepare_shell);
    }

    std::vector<std::string> words{program_name};
    words.insert(words.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0)
        exec_child(request, dir, binary.c_str(), argv.data());
    int wait_status = 0;
    waitpid(child, &wait_status, 0);

    run_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.err = read_file(dir / "stderr");
    if (request.output == output_to::capture)
        result.out = read_file(dir / "stdout");
    if (request.output == output_to::input_file)
        result.out = read_file(dir / "input.ldif");
    fs::remove_all(dir);
    return result;
}

void expect_case(const binary_case& c)
{
    run_request request;
    request.input = c.input;
    const run_result result = run_aclstrip(request);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

}  // namespace aclstrip::testing
