// SPDX-License-Identifier: ISC
// Runs the built aclstrip binary as a shell would and captures what it says.
#include "e2e/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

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

// Lets the owner list, enter and empty `dir` and every directory below it,
// as a test may have locked one (chmod 600) and only root removes what lies
// in a locked directory regardless.
void make_removable(const fs::path& dir)
{
    std::error_code error;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error))
        if (!entry->is_symlink(error) && entry->is_directory(error))
            make_removable(entry->path());
}

// The run's own directory under the temporary directory, removed with all
// it holds when the run ends, however it ends.
class run_directory {
public:
    run_directory()
    {
        std::string pattern = (fs::temp_directory_path() / "aclstrip-run-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    run_directory(const run_directory&) = delete;
    run_directory& operator=(const run_directory&) = delete;
    ~run_directory()
    {
        std::error_code ignored;
        make_removable(path_);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void run_shell(const fs::path& dir, const std::string& shell)
{
    const std::string command = "cd '" + dir.string() + "' && " + shell;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("preparing the run failed: " + shell);
}

// The binary's environment: the request's settings first, so that they win
// over the same names inherited from the test.
std::vector<std::string> environment_for(const run_request& request)
{
    std::vector<std::string> environment = request.environment;
    for (char** setting = environ; *setting != nullptr; ++setting)
        environment.emplace_back(*setting);
    return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The reader of a slow pipe starts late and takes a page at a time, so the
// binary finds the pipe full again and again.
std::string read_slowly(int fd)
{
    using namespace std::chrono_literals;
    std::this_thread::sleep_for(100ms);
    std::string bytes;
    char page[4096];
    for (;;) {
        const ssize_t count = read(fd, page, sizeof page);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return bytes;
        bytes.append(page, static_cast<std::size_t>(count));
        std::this_thread::sleep_for(1ms);
    }
}

#if defined(__x86_64__)
std::string read_traced_string(pid_t child, unsigned long long address)
{
    std::string text;
    for (int word_index = 0; word_index < 64; ++word_index) {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKDATA, child, address + word_index * sizeof(long), nullptr);
        if (errno != 0)
            break;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (std::size_t i = 0; i < sizeof word; ++i) {
            if (bytes[i] == '\0')
                return text;
            text.push_back(bytes[i]);
        }
    }
    return text;
}

// Follows the traced child from system call to system call until it opens
// `name`, runs `shell` while it is held there, and lets it go on untraced.
// False when the child ended first; its wait status is then in `status`.
bool hold_at_open(pid_t child, const fs::path& dir, const std::string& name, const std::string& shell, int& status)
{
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))  // held at its exec
        return false;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    long signal = 0;
    while (ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0 && waitpid(child, &status, 0) == child &&
           WIFSTOPPED(status)) {
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        user_regs_struct registers;
        ptrace(PTRACE_GETREGS, child, nullptr, &registers);
        if (entering && registers.orig_rax == SYS_openat && read_traced_string(child, registers.rsi) == name) {
            run_shell(dir, shell);
            ptrace(PTRACE_DETACH, child, nullptr, nullptr);
            return true;
        }
        entering = !entering;
    }
    return false;
}
#endif

// A limit of 0 stands for none.
void set_limit(int resource, unsigned long value)
{
    if (value == 0)
        return;
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const run_request& request, const fs::path& dir, const char* binary,
                             char* const* argv, char* const* envp, int pipe_in)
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
    case output_to::slow_pipe:
    case output_to::broken_pipe:
        dup2(pipe_in, STDOUT_FILENO);
        break;
    }
    if (request.sigpipe_ignored)
        signal(SIGPIPE, SIG_IGN);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    set_limit(RLIMIT_AS, request.address_space_limit);
    set_limit(RLIMIT_FSIZE, request.file_size_limit);
    set_limit(RLIMIT_STACK, request.stack_limit);
    if (request.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(126);
    }
    if (!request.at_open_shell.empty() && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(125);
    execve(binary, argv, envp);
    _exit(127);
}

}  // namespace

run_result run_aclstrip(const run_request& request)
{
    const run_directory run_dir;
    const fs::path& dir = run_dir.path();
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
    if (!request.prepare_shell.empty())
        run_shell(dir, request.prepare_shell);

    std::vector<std::string> words{program_name};
    words.insert(words.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> settings = environment_for(request);
    std::vector<char*> envp = pointers_to(settings);
    int pipe_ends[2] = {-1, -1};
    if (request.output == output_to::slow_pipe || request.output == output_to::broken_pipe) {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
        fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
        if (request.output == output_to::broken_pipe)
            close(pipe_ends[0]);
    }

    const pid_t child = fork();
    if (child == 0)
        exec_child(request, dir, binary.c_str(), argv.data(), envp.data(), pipe_ends[1]);
    run_result result;
    int wait_status = 0;
    bool waited = false;
    if (!request.at_open_shell.empty()) {
#if defined(__x86_64__)
        result.held_at_open = hold_at_open(child, dir, request.args.at(0), request.at_open_shell, wait_status);
        waited = !result.held_at_open && (WIFEXITED(wait_status) || WIFSIGNALED(wait_status));
#else
        kill(child, SIGKILL);
#endif
    }
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (request.output == output_to::slow_pipe) {
        result.out = read_slowly(pipe_ends[0]);
        close(pipe_ends[0]);
    }
    if (!waited)
        waitpid(child, &wait_status, 0);

    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.err = read_file(dir / "stderr");
    if (request.output == output_to::capture)
        result.out = read_file(dir / "stdout");
    if (request.output == output_to::input_file)
        result.out = read_file(dir / "input.ldif");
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
