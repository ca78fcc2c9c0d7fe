// SPDX-License-Identifier: ISC
// Runs the built aclstrip binary as a shell would and captures what it says.
#include "e2e/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
// over the same names inherited from the test. LeakSanitizer cannot look at
// a process that is traced when it ends, as one whose read is held is; the
// binary's other runs check for leaks.
std::vector<std::string> environment_for(const run_request& request)
{
    std::vector<std::string> environment = request.environment;
    if (request.held_read > 0)
        environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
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

std::string read_traced_string(pid_t thread, unsigned long long address)
{
    std::string text;
    for (int word_index = 0; word_index < 64; ++word_index) {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKDATA, thread, address + word_index * sizeof(long), nullptr);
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

int count_threads(pid_t child)
{
    int threads = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/" + std::to_string(child) + "/task"))
        ++threads;
    return threads;
}

// Follows the traced binary and its threads from system call to system
// call: runs at_open_shell while it opens the first argument, and holds its
// held_read-th read of the file opened there.
class system_call_holder {
public:
    system_call_holder(const run_request& request, const fs::path& dir, pid_t child, run_result& result)
        : request_(request), dir_(dir), child_(child), result_(result)
    {
    }

    // The binary's wait status once it has ended.
    int follow()
    {
        int status = 0;
        if (waitpid(child_, &status, 0) != child_ || !WIFSTOPPED(status))  // held at its exec
            return status;
        ptrace(PTRACE_SETOPTIONS, child_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
        ptrace(PTRACE_SYSCALL, child_, nullptr, 0);
        for (;;) {
            const pid_t thread = waitpid(-1, &status, __WALL);
            if (thread < 0 || (thread == child_ && !WIFSTOPPED(status)))
                return status;
            if (WIFSTOPPED(status))
                resume(thread, status);
        }
    }

private:
    enum class next { go_on, hold, let_go };

    // A new thread starts with a SIGSTOP of the tracer's, and a signal meant
    // for the binary (SIGPIPE) is passed on.
    void resume(pid_t thread, int status)
    {
        const int stop = WSTOPSIG(status);
        long signal = 0;
        if (stop == (SIGTRAP | 0x80)) {
            const next then = take_system_call(thread);
            if (then == next::hold)
                return;
            if (then == next::let_go) {
                ptrace(PTRACE_DETACH, thread, nullptr, 0);
                return;
            }
        } else if (status >> 16 == 0 && stop != SIGSTOP && stop != SIGTRAP) {
            signal = stop;
        }
        ptrace(PTRACE_SYSCALL, thread, nullptr, signal);
    }

    // Once the first argument is open and no read is to be held, the binary
    // (one thread still) is let go, so that it ends untraced, as
    // LeakSanitizer needs.
    next take_system_call(pid_t thread)
    {
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info) <= 0)
            return next::go_on;
        if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (thread != opening_)
                return next::go_on;
            opening_ = 0;
            input_fd_ = info.exit.is_error ? input_fd_ : static_cast<int>(info.exit.rval);
            return request_.held_read == 0 ? next::let_go : next::go_on;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
            return next::go_on;
        if (info.entry.nr == SYS_openat && input_fd_ < 0 &&
            read_traced_string(thread, info.entry.args[1]) == request_.args.at(0)) {
            opening_ = thread;
            if (!request_.at_open_shell.empty())
                run_shell(dir_, request_.at_open_shell);
            result_.held_at_open = true;
        }
        const bool reads = info.entry.nr == SYS_read || info.entry.nr == SYS_pread64;
        if (reads && input_fd_ >= 0 && static_cast<int>(info.entry.args[0]) == input_fd_ &&
            ++reads_ == request_.held_read) {
            result_.held_at_read = true;
            result_.threads_at_read = count_threads(child_);
            if (request_.read_never_returns)
                return next::hold;
            if (!request_.at_read_shell.empty())
                run_shell(dir_, request_.at_read_shell);
        }
        return next::go_on;
    }

    const run_request& request_;
    const fs::path& dir_;
    pid_t child_;
    run_result& result_;
    pid_t opening_ = 0;  // the thread opening the first argument
    int input_fd_ = -1;
    int reads_ = 0;
};

// Kills the binary if it is still running at the time limit. The pidfd
// names this process alone, even once its number is free again.
class watchdog {
public:
    watchdog(pid_t child, std::chrono::seconds limit) : pidfd_(static_cast<int>(syscall(SYS_pidfd_open, child, 0)))
    {
        if (pidfd_ >= 0)
            thread_ = std::thread([this, limit] { watch(limit); });
    }
    ~watchdog()
    {
        if (thread_.joinable())
            thread_.join();
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    // Once the binary has ended.
    bool fired()
    {
        if (thread_.joinable())
            thread_.join();
        return fired_;
    }

private:
    void watch(std::chrono::seconds limit)
    {
        pollfd ended{pidfd_, POLLIN, 0};
        const int waited = poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
        if (waited == 0) {
            fired_ = true;
            syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
        }
    }

    int pidfd_;
    bool fired_ = false;
    std::thread thread_;
};

// A limit of 0 stands for none.
void set_limit(int resource, unsigned long value)
{
    if (value == 0)
        return;
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// The first `count` of the CPUs this process may use; all of them for 0.
cpu_set_t first_cpus(unsigned count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    if (count == 0)
        return allowed;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<unsigned>(CPU_COUNT(&chosen)) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &chosen);
    return chosen;
}

// Only async-signal-safe calls between fork and exec. Standard input is set
// first, so that its descriptor is not the one a closed standard output
// leaves free.
[[noreturn]] void exec_child(const run_request& request, const fs::path& dir, const char* binary,
                             char* const* argv, char* const* envp, int pipe_in, bool traced, const cpu_set_t& cpus)
{
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
    dup2(open("stderr", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), STDERR_FILENO);
    switch (request.output) {
    case output_to::capture:
        dup2(open("stdout", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), STDOUT_FILENO);
        break;
    case output_to::dev_full:
        dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
        break;
    case output_to::closed:
        close(STDOUT_FILENO);
        break;
    case output_to::input_file:
        dup2(open("input.ldif", O_WRONLY | O_APPEND | O_CLOEXEC), STDOUT_FILENO);
        break;
    case output_to::slow_pipe:
    case output_to::broken_pipe:
        dup2(pipe_in, STDOUT_FILENO);
        break;
    }
    if (request.sigpipe_ignored)
        signal(SIGPIPE, SIG_IGN);
    sched_setaffinity(0, sizeof cpus, &cpus);
    set_limit(RLIMIT_AS, request.address_space_limit);
    set_limit(RLIMIT_DATA, request.data_limit);
    set_limit(RLIMIT_FSIZE, request.file_size_limit);
    set_limit(RLIMIT_STACK, request.stack_limit);
    if ((request.unprivileged || request.threads_refused) && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(126);
    }
    // Set after the change of user: a limit the user is over when it
    // changes would make the exec fail too.
    if (request.threads_refused)
        set_limit(RLIMIT_NPROC, 1);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(125);
    execve(binary, argv, envp);
    _exit(127);
}

}  // namespace

bool can_hold_system_calls() { return std::getenv("ACLSTRIP_UNDER_EMULATOR") == nullptr; }

run_result run_aclstrip(const run_request& request)
{
    const run_directory run_dir;
    const fs::path& dir = run_dir.path();
    fs::path binary = ACLSTRIP_BINARY;
    if (request.input)
        write_file(dir / "input.ldif", *request.input);
    if (request.unprivileged || request.threads_refused) {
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
    const bool traced = (!request.at_open_shell.empty() || request.held_read > 0) && can_hold_system_calls();
    const cpu_set_t cpus = first_cpus(request.cpus);

    const pid_t child = fork();
    if (child == 0)
        exec_child(request, dir, binary.c_str(), argv.data(), envp.data(), pipe_ends[1], traced, cpus);
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    run_result result;
    watchdog timer(child, request.time_limit);
    int wait_status = 0;
    if (traced) {
        wait_status = system_call_holder(request, dir, child, result).follow();
    } else {
        if (request.output == output_to::slow_pipe) {
            result.out = read_slowly(pipe_ends[0]);
            close(pipe_ends[0]);
        }
        waitpid(child, &wait_status, 0);
    }
    result.timed_out = timer.fired();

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
