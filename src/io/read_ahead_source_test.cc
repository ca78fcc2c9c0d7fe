// SPDX-License-Identifier: ISC
#include "io/read_ahead_source.h"

#include "support/memory_io.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace aclstrip {
namespace {

using testing::lines_read;
using testing::memory_source;
using testing::read_lines;

// A memory source that counts the reads made on another thread than the one
// that made it, and holds some reads up a little, so that the reader catches
// up with the source as well as the other way round.
class noting_source final : public byte_source {
public:
    noting_source(std::string_view bytes, std::size_t chunk, std::size_t fail_at)
        : bytes_(bytes, chunk, fail_at), maker_(std::this_thread::get_id())
    {
    }

    long read(char* buffer, std::size_t capacity) override
    {
        if (std::this_thread::get_id() != maker_)
            reads_elsewhere.fetch_add(1);
        if (++reads_ % 3 == 0)
            std::this_thread::yield();
        return bytes_.read(buffer, capacity);
    }

    int reads() const { return reads_; }

    static inline std::atomic<int> reads_elsewhere{0};

private:
    memory_source bytes_;
    std::thread::id maker_;
    int reads_ = 0;
};

// Lines of every length up to several blocks, so that unfinished lines are
// short, fill the room before a half, and outgrow it.
std::string mixed_lines(std::size_t block_size)
{
    std::string input;
    for (std::size_t i = 0; input.size() < 12 * block_size + 5000; ++i) {
        const std::size_t length = i % 17 == 0 ? (i * 7919) % (3 * block_size) : (i * 31) % 200;
        input += std::string(length, static_cast<char>('a' + i % 26)) + "\n";
    }
    return input + "last line without a newline";
}

TEST(read_ahead_source, hands_the_reader_what_the_source_holds_reading_ahead_on_another_thread)
{
    for (const std::size_t block : {std::size_t{64}, std::size_t{4096}, line_reader::default_block_size}) {
        const std::string input = mixed_lines(block);
        for (const std::size_t chunk : {std::size_t{SIZE_MAX}, std::size_t{4000}, std::size_t{7}}) {
            if (chunk == 7 && block == line_reader::default_block_size)
                continue;  // millions of reads, and nothing the other cases do not show
            for (const std::size_t fail_at : {SIZE_MAX, input.size() / 2}) {
                SCOPED_TRACE("block " + std::to_string(block) + " chunk " + std::to_string(chunk) + " fail at " +
                             std::to_string(fail_at));
                memory_source plain(input, chunk, fail_at);
                const lines_read expected = read_lines(plain, block);
                noting_source::reads_elsewhere = 0;
                noting_source inner(input, chunk, fail_at);
                read_ahead_source ahead(inner, true);
                ASSERT_TRUE(ahead.threaded());
                const lines_read result = read_lines(ahead, block);
                EXPECT_EQ(result.lines, expected.lines);
                EXPECT_EQ(result.last, expected.last);
                EXPECT_EQ(result.last, fail_at == SIZE_MAX ? read_status::end_of_input : read_status::read_failure);
                EXPECT_GT(noting_source::reads_elsewhere, 0);
            }
        }
    }
}

TEST(read_ahead_source, a_reader_that_stops_early_drops_the_read_ahead)
{
    // With the thread, the reader's buffer must outlive the read the thread
    // is making into it, and the source may then be dropped at once; without
    // it, the read started is never made.
    const std::string input = mixed_lines(4096);
    for (const bool use_thread : {true, false}) {
        for (int stop_after = 0; stop_after < 50; stop_after += 7) {
            SCOPED_TRACE("thread " + std::to_string(use_thread) + " stop after " + std::to_string(stop_after));
            noting_source inner(input, SIZE_MAX, SIZE_MAX);
            int reads_before_the_end = 0;
            {
                read_ahead_source ahead(inner, use_thread);
                ASSERT_EQ(ahead.threaded(), use_thread);
                line_reader reader(ahead, 4096);
                std::string_view line;
                for (int i = 0; i < stop_after; ++i)
                    ASSERT_EQ(reader.next(line), read_status::line);
                // With the thread, a read may be under way.
                if (!use_thread)
                    reads_before_the_end = inner.reads();
            }
            if (!use_thread) {
                EXPECT_EQ(inner.reads(), reads_before_the_end);
            }
        }
    }
}

// The hand-off alone, under stress: processes at once, each passing
// requests to its reading thread as fast as a source that answers at once
// allows, with stores scattered over a large buffer, random delays, or both
// around each publication, and the two threads unpinned, on one CPU or on
// two. A
// lost wake-up leaves a process with both threads asleep; a watchdog sees
// its requests stop, reports where its threads wait, and fails the test.
// ACLSTRIP_STRESS_SECONDS and ACLSTRIP_STRESS_PROCESSES set a longer or
// wider run than the default few seconds.
namespace stress {

using clock = std::chrono::steady_clock;

class instant_source final : public byte_source {
public:
    long read(char* buffer, std::size_t capacity) override
    {
        buffer[0] = 'x';
        return static_cast<long>(capacity);
    }
};

struct xorshift {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

enum class placement { unpinned, one_cpu, two_cpus };
enum class disturbance { scattered_stores, random_delays, both };

// About 4 KB of stores to 64 cache lines picked at random in 64 MB, as a
// reader's moves and fills leave behind: lines mostly out of the cache, whose
// stores stay queued before the publication that follows them.
class scattered_stores {
public:
    static constexpr std::size_t size = 64 << 20;
    scattered_stores() : bytes_(new char[size]) { std::memset(bytes_.get(), 0, size); }
    void store(xorshift& random)
    {
        for (int line = 0; line < 64; ++line)
            std::memset(bytes_.get() + (random.next() % (size / 64)) * 64, line, 64);
    }

private:
    std::unique_ptr<char[]> bytes_;
};

void delay(xorshift& random)
{
    for (std::uint64_t spin = random.next() % 2048; spin > 0; --spin)
        asm volatile("" ::: "memory");
}

std::vector<int> allowed_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

void place(placement where, int index)
{
    const std::vector<int> cpus = allowed_cpus();
    if (where == placement::unpinned || cpus.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[index % cpus.size()], &set);
    if (where == placement::two_cpus)
        CPU_SET(cpus[(index + 1) % cpus.size()], &set);
    sched_setaffinity(0, sizeof set, &set);
}

// What a child shows the watchdog.
struct progress {
    std::atomic<bool> ready{false};
    std::atomic<std::uint64_t> requests{0};
};

// In the child: requests for `seconds` once set up, each checked; exits 0,
// or 2 without a thread, 3 on a wrong result.
[[noreturn]] void make_requests(placement where, disturbance how, int index, double seconds, progress& shown)
{
    place(where, index);
    instant_source inner;
    read_ahead_source ahead(inner, true);
    if (!ahead.threaded())
        _exit(2);
    scattered_stores stores;
    xorshift random{0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(index + 1)};
    std::vector<char> block(4096);
    const auto disturb = [&] {
        if (how != disturbance::scattered_stores)
            delay(random);
        if (how != disturbance::random_delays)
            stores.store(random);
    };
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    shown.ready = true;
    while (clock::now() < deadline) {
        for (int i = 0; i < 64; ++i) {
            const std::size_t capacity = 1 + random.next() % block.size();
            disturb();
            ahead.start_read(block.data(), capacity);
            disturb();
            if (ahead.finish_read() != static_cast<long>(capacity))
                _exit(3);
            shown.requests.fetch_add(1, std::memory_order_relaxed);
        }
    }
    _exit(0);
}

double setting(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atof(text) > 0 ? std::atof(text) : fallback;
}

// What each thread of a stuck process waits in: its system call with the
// arguments, and for a futex wait the word it waits on as it is now.
std::string where_threads_wait(pid_t child)
{
    std::ostringstream report;
    const std::string task_dir = "/proc/" + std::to_string(child) + "/task/";
    for (const auto& task : std::filesystem::directory_iterator(task_dir)) {
        std::ifstream syscall_file(task.path() / "syscall");
        unsigned long number = 0;
        std::string address_text;
        std::string operation_text;
        std::string expected_text;
        syscall_file >> number >> address_text >> operation_text >> expected_text;
        report << "thread " << task.path().filename().string() << ": system call " << number;
        if (number == SYS_futex) {
            int word = 0;
            std::ifstream memory("/proc/" + std::to_string(child) + "/mem", std::ios::binary);
            memory.seekg(static_cast<std::streamoff>(std::stoull(address_text, nullptr, 16)));
            memory.read(reinterpret_cast<char*>(&word), sizeof word);
            report << " (futex " << operation_text << " at " << address_text << ", expecting "
                   << std::stoul(expected_text, nullptr, 16) << ", holding " << word << ")";
        }
        report << "\n";
    }
    return report.str();
}

struct child {
    pid_t pid;
    std::string name;
    progress* shown;
    bool seen_ready = false;
    std::uint64_t last_requests = 0;
    clock::time_point last_progress = clock::now();
};

child start_child(int index, double seconds, progress& shown)
{
    // Nine processes make every pair of placement and disturbance.
    const int how_index = (index + index / 3) % 3;
    const pid_t pid = fork();
    if (pid == 0)
        make_requests(static_cast<placement>(index % 3), static_cast<disturbance>(how_index), index, seconds, shown);
    const char* const where_names[] = {"unpinned", "on one CPU", "on two CPUs"};
    const char* const how_names[] = {"scattered stores", "random delays", "random delays and scattered stores"};
    return {pid, std::string(where_names[index % 3]) + ", " + how_names[how_index], &shown};
}

// Looks at a running child once: true once it has ended, or been ended by
// the watchdog because it stopped moving. Setting up is given longer than
// requests are, for a busy machine.
bool has_ended(child& c)
{
    constexpr auto setup_limit = std::chrono::seconds(60);
    constexpr auto stall_limit = std::chrono::seconds(5);
    const std::uint64_t requests = c.shown->requests.load(std::memory_order_relaxed);
    if (requests != c.last_requests || (c.shown->ready && !c.seen_ready)) {
        c.seen_ready = c.shown->ready;
        c.last_requests = requests;
        c.last_progress = clock::now();
    }
    int status = 0;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
        return true;
    }
    if (clock::now() - c.last_progress <= (c.seen_ready ? stall_limit : setup_limit))
        return false;
    ADD_FAILURE() << c.name << ": stuck after " << requests << " requests\n" << where_threads_wait(c.pid);
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
    return true;
}

}  // namespace stress

TEST(read_ahead_source, no_wake_up_is_lost_under_stress)
{
    using namespace stress;
    const double seconds = setting("ACLSTRIP_STRESS_SECONDS", 3);
    const auto processes = static_cast<std::size_t>(setting("ACLSTRIP_STRESS_PROCESSES", 6));
    const std::size_t shared_size = sizeof(progress) * processes;
    void* shared = mmap(nullptr, shared_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* shown = static_cast<progress*>(shared);
    const auto start = clock::now();
    std::vector<child> children;
    for (std::size_t index = 0; index < processes; ++index) {
        children.push_back(start_child(static_cast<int>(index), seconds, *new (&shown[index]) progress));
        ASSERT_GT(children.back().pid, 0);
    }
    std::uint64_t total = 0;
    for (std::size_t running = processes; running > 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (child& c : children) {
            if (c.pid == 0 || !has_ended(c))
                continue;
            std::cout << c.name << ": " << c.last_requests << " requests\n";
            total += c.last_requests;
            c.pid = 0;
            --running;
        }
    }
    std::cout << total << " requests by " << processes << " processes in "
              << std::chrono::duration<double>(clock::now() - start).count() << " s\n";
    munmap(shared, shared_size);
}

}  // namespace
}  // namespace aclstrip
