// SPDX-License-Identifier: ISC
// A library preloaded into the command (LD_PRELOAD) that makes one chosen
// call fail: the Nth allocation, or the Nth read, positional read, write or
// close, counted from the start of main. Without a call to fail it only
// counts. It is told what to do through the environment:
//
//   FAULT_ALLOC=N           allocation N fails (malloc, calloc, realloc,
//                           the aligned ones and every operator new)
//   FAULT_ALLOC_ON=1        and every allocation after it, as when memory
//                           has run out for good
//   FAULT_IO=KIND:N:HOW     call N of KIND (read, pread, write, close) fails
//                           with HOW: EIO, ENOSPC, EFBIG, or "short", a
//                           part of the bytes done and EIO at the next call
//                           of that kind
//   FAULT_REPORT=PATH       where the counts go when the process ends:
//                           "alloc A read R pread P write W close C fired F"
//
// Counting starts when main starts, so that N names the same call from run
// to run where the run is on one thread: what the C and C++ libraries and
// ICU allocate while they load is the same for every input, and a failure
// there is out of the command's reach, as no handler of its own is set up
// yet. Everything after main, its return and the process's end included,
// counts. Writes of the libraries' own (stdio's to standard error) do not
// pass through here, as the C library calls the kernel for them itself.
//
// Every call goes on to the next definition in the search order (the C
// library, or ThreadSanitizer's runtime when the command is built with it,
// which then still sees every allocation and every read and write). Finding
// those definitions with dlsym may itself allocate, before they are known:
// such allocations come from a small static buffer and are never freed.

// The C library's fortified headers define inline wrappers of read and
// pread, which this file defines itself.
#undef _FORTIFY_SOURCE

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using malloc_function = void* (*)(std::size_t);
using calloc_function = void* (*)(std::size_t, std::size_t);
using realloc_function = void* (*)(void*, std::size_t);
using free_function = void (*)(void*);
using posix_memalign_function = int (*)(void**, std::size_t, std::size_t);
using aligned_alloc_function = void* (*)(std::size_t, std::size_t);
using new_function = void* (*)(std::size_t);
using new_nothrow_function = void* (*)(std::size_t, const std::nothrow_t&);
using new_aligned_function = void* (*)(std::size_t, std::align_val_t);
using new_aligned_nothrow_function = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);
using read_function = ssize_t (*)(int, void*, std::size_t);
using pread_function = ssize_t (*)(int, void*, std::size_t, off_t);
using write_function = ssize_t (*)(int, const void*, std::size_t);
using writev_function = ssize_t (*)(int, const iovec*, int);
using close_function = int (*)(int);
using exit_function = void (*)(int);
using main_function = int (*)(int, char**, char**);
using start_main_function = int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(), void*);

struct next_functions {
    malloc_function malloc;
    calloc_function calloc;
    realloc_function realloc;
    free_function free;
    posix_memalign_function posix_memalign;
    aligned_alloc_function aligned_alloc;
    aligned_alloc_function memalign;
    new_function new_single;
    new_function new_array;
    new_nothrow_function new_single_nothrow;
    new_nothrow_function new_array_nothrow;
    new_aligned_function new_single_aligned;
    new_aligned_function new_array_aligned;
    new_aligned_nothrow_function new_single_aligned_nothrow;
    new_aligned_nothrow_function new_array_aligned_nothrow;
    read_function read;
    pread_function pread;
    write_function write;
    writev_function writev;
    close_function close;
    exit_function exit_now;
    exit_function exit_now_too;
    start_main_function start_main;
};

next_functions next;
std::atomic<int> resolved{0};  // 0: not yet, 1: under way, 2: done

// What dlsym allocates while the allocators are being looked up.
alignas(std::max_align_t) char bootstrap[64 * 1024];
std::atomic<std::size_t> bootstrap_used{0};

void* bootstrap_allocate(std::size_t size)
{
    const std::size_t rounded = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const std::size_t at = bootstrap_used.fetch_add(rounded);
    if (at + rounded > sizeof bootstrap)
        return nullptr;
    return bootstrap + at;
}

bool is_bootstrap(const void* pointer)
{
    const auto* byte = static_cast<const char*>(pointer);
    return byte >= bootstrap && byte < bootstrap + sizeof bootstrap;
}

template <class function>
void find_next(function& into, const char* name)
{
    into = reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

void resolve_now()
{
    find_next(next.malloc, "malloc");
    find_next(next.calloc, "calloc");
    find_next(next.realloc, "realloc");
    find_next(next.free, "free");
    find_next(next.posix_memalign, "posix_memalign");
    find_next(next.aligned_alloc, "aligned_alloc");
    find_next(next.memalign, "memalign");
    find_next(next.new_single, "_Znwm");
    find_next(next.new_array, "_Znam");
    find_next(next.new_single_nothrow, "_ZnwmRKSt9nothrow_t");
    find_next(next.new_array_nothrow, "_ZnamRKSt9nothrow_t");
    find_next(next.new_single_aligned, "_ZnwmSt11align_val_t");
    find_next(next.new_array_aligned, "_ZnamSt11align_val_t");
    find_next(next.new_single_aligned_nothrow, "_ZnwmSt11align_val_tRKSt9nothrow_t");
    find_next(next.new_array_aligned_nothrow, "_ZnamSt11align_val_tRKSt9nothrow_t");
    find_next(next.read, "read");
    find_next(next.pread, "pread64");
    find_next(next.write, "write");
    find_next(next.writev, "writev");
    find_next(next.close, "close");
    find_next(next.exit_now, "_exit");
    find_next(next.exit_now_too, "_Exit");
    find_next(next.start_main, "__libc_start_main");
}

// True once the next definitions are known; false for a call made while
// they are being looked up, by the thread that looks.
bool resolve()
{
    int state = resolved.load(std::memory_order_acquire);
    if (state == 2)
        return true;
    int expected = 0;
    if (resolved.compare_exchange_strong(expected, 1)) {
        resolve_now();
        resolved.store(2, std::memory_order_release);
        return true;
    }
    // Only one thread runs while the libraries load, so "under way" means
    // this very thread, inside dlsym.
    return resolved.load(std::memory_order_acquire) == 2;
}

// The plan, read from the environment when main starts.
enum class io_kind { none, read, pread, write, close };
enum class io_how { eio, enospc, efbig, short_then_eio };

struct plan_type {
    std::uint64_t alloc_to_fail = 0;
    bool alloc_fails_on = false;
    io_kind io = io_kind::none;
    std::uint64_t io_to_fail = 0;
    io_how how = io_how::eio;
    const char* report = nullptr;
};

plan_type plan;
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> io_calls[5];
std::atomic<std::uint64_t> fired{0};
std::atomic<bool> reported{false};

// Set while an operator new of this shim calls the next one, which may
// allocate through malloc: one allocation is counted once.
thread_local __attribute__((tls_model("initial-exec"))) int inside_new = 0;

std::uint64_t parse_number(const char* text, const char** end)
{
    std::uint64_t value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + static_cast<std::uint64_t>(*text++ - '0');
    *end = text;
    return value;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void read_plan()
{
    const char* end = nullptr;
    if (const char* alloc = std::getenv("FAULT_ALLOC"))
        plan.alloc_to_fail = parse_number(alloc, &end);
    if (const char* on = std::getenv("FAULT_ALLOC_ON"))
        plan.alloc_fails_on = *on == '1';
    if (const char* io = std::getenv("FAULT_IO")) {
        const char* kinds[] = {"read:", "pread:", "write:", "close:"};
        const io_kind values[] = {io_kind::read, io_kind::pread, io_kind::write, io_kind::close};
        for (std::size_t at = 0; at < 4; ++at)
            if (starts_with(io, kinds[at])) {
                plan.io = values[at];
                plan.io_to_fail = parse_number(io + std::strlen(kinds[at]), &end);
                const char* how = *end == ':' ? end + 1 : "EIO";
                plan.how = std::strcmp(how, "ENOSPC") == 0  ? io_how::enospc
                           : std::strcmp(how, "EFBIG") == 0 ? io_how::efbig
                           : std::strcmp(how, "short") == 0 ? io_how::short_then_eio
                                                            : io_how::eio;
            }
    }
    plan.report = std::getenv("FAULT_REPORT");
}

void append_text(char*& at, const char* text)
{
    while (*text)
        *at++ = *text++;
}

void append_number(char*& at, std::uint64_t value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *at++ = digits[--count];
}

// Once, however the process ends: through return from main, exit, _exit.
void write_report()
{
    if (!plan.report || reported.exchange(true) || !resolve())
        return;
    char text[256];
    char* at = text;
    const char* names[] = {"alloc ", " read ", " pread ", " write ", " close "};
    append_text(at, names[0]);
    append_number(at, allocations.load());
    for (std::size_t kind = 1; kind < 5; ++kind) {
        append_text(at, names[kind]);
        append_number(at, io_calls[kind].load());
    }
    append_text(at, " fired ");
    append_number(at, fired.load());
    append_text(at, "\n");
    const int fd = open(plan.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    next.write(fd, text, static_cast<std::size_t>(at - text));
    next.close(fd);
}

__attribute__((destructor)) void report_at_exit() { write_report(); }

// Whether this allocation is to fail.
bool allocation_fails()
{
    if (!counting.load(std::memory_order_relaxed) || inside_new > 0)
        return false;
    const std::uint64_t number = allocations.fetch_add(1) + 1;
    if (plan.alloc_to_fail == 0)
        return false;
    const bool fails = number == plan.alloc_to_fail || (plan.alloc_fails_on && number > plan.alloc_to_fail);
    if (fails)
        fired.fetch_add(1);
    return fails;
}

// How this call of `kind` ends: 0 goes on as asked, 1 fails, 2 does only a
// part of it.
int io_call(io_kind kind)
{
    if (!counting.load(std::memory_order_relaxed))
        return 0;
    const std::uint64_t number = io_calls[static_cast<int>(kind)].fetch_add(1) + 1;
    if (plan.io != kind)
        return 0;
    if (number == plan.io_to_fail) {
        fired.fetch_add(1);
        return plan.how == io_how::short_then_eio ? 2 : 1;
    }
    if (plan.how == io_how::short_then_eio && number == plan.io_to_fail + 1) {
        fired.fetch_add(1);
        return 1;
    }
    return 0;
}

int failure_errno()
{
    switch (plan.how) {
    case io_how::enospc:
        return ENOSPC;
    case io_how::efbig:
        return EFBIG;
    default:
        return EIO;
    }
}

// A short transfer: half, but never nothing, as nothing done would read as
// the end of the file, or a write that made no progress.
std::size_t part_of(std::size_t count) { return count > 1 ? count / 2 : count; }

// The allocation through the next operator new, counted here only.
template <class call>
auto through_next_new(call&& allocate)
{
    ++inside_new;
    struct leave {
        ~leave() { --inside_new; }
    } on_leaving;
    return allocate();
}

int start_counting(int argc, char** argv, char** environment);
main_function real_main = nullptr;

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept
{
    if (!resolve())
        return bootstrap_allocate(size);
    if (allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next.malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (!resolve()) {
        // The bootstrap buffer is static, and so zero where not yet used.
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        return bootstrap_allocate(count * size);
    }
    if (allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next.calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept
{
    if (!resolve() || is_bootstrap(pointer)) {
        void* moved = malloc(size);
        if (moved && pointer)
            std::memcpy(moved, pointer,
                        std::min<std::size_t>(size, sizeof bootstrap - static_cast<std::size_t>(
                                                                           static_cast<char*>(pointer) - bootstrap)));
        return moved;
    }
    if (allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next.realloc(pointer, size);
}

void free(void* pointer) noexcept
{
    if (!pointer || is_bootstrap(pointer))
        return;
    if (resolve())
        next.free(pointer);
}

int posix_memalign(void** into, std::size_t alignment, std::size_t size) noexcept
{
    if (!resolve())
        return ENOMEM;
    if (allocation_fails())
        return ENOMEM;
    return next.posix_memalign(into, alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    if (!resolve() || allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next.aligned_alloc(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    if (!resolve() || allocation_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next.memalign(alignment, size);
}

ssize_t read(int fd, void* buffer, std::size_t count)
{
    resolve();
    switch (io_call(io_kind::read)) {
    case 1:
        errno = EIO;
        return -1;
    case 2:
        return next.read(fd, buffer, part_of(count));
    default:
        return next.read(fd, buffer, count);
    }
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset)
{
    resolve();
    switch (io_call(io_kind::pread)) {
    case 1:
        errno = EIO;
        return -1;
    case 2:
        return next.pread(fd, buffer, part_of(count), offset);
    default:
        return next.pread(fd, buffer, count, offset);
    }
}

ssize_t write(int fd, const void* buffer, std::size_t count)
{
    resolve();
    switch (io_call(io_kind::write)) {
    case 1:
        errno = failure_errno();
        return -1;
    case 2:
        return next.write(fd, buffer, part_of(count));
    default:
        return next.write(fd, buffer, count);
    }
}

// Counted as a write: it is one to the kernel, and a short one stops
// anywhere, inside a piece too.
ssize_t writev(int fd, const iovec* pieces, int count)
{
    resolve();
    switch (io_call(io_kind::write)) {
    case 1:
        errno = failure_errno();
        return -1;
    case 2: {
        std::size_t total = 0;
        for (int at = 0; at < count; ++at)
            total += pieces[at].iov_len;
        std::size_t left = part_of(total);
        iovec part[IOV_MAX];
        int used = 0;
        for (int at = 0; at < count && left > 0 && used < IOV_MAX; ++at) {
            part[used] = pieces[at];
            part[used].iov_len = std::min(left, pieces[at].iov_len);
            left -= part[used].iov_len;
            ++used;
        }
        return next.writev(fd, part, used);
    }
    default:
        return next.writev(fd, pieces, count);
    }
}

int close(int fd)
{
    resolve();
    if (io_call(io_kind::close) != 0) {
        // As NFS does: the descriptor is closed, and the failure reported.
        next.close(fd);
        errno = failure_errno();
        return -1;
    }
    return next.close(fd);
}

void _exit(int status)
{
    write_report();
    resolve();
    next.exit_now(status);
    __builtin_unreachable();
}

void _Exit(int status) noexcept
{
    write_report();
    resolve();
    next.exit_now_too(status);
    __builtin_unreachable();
}

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end)
{
    resolve();
    real_main = main;
    return next.start_main(start_counting, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"

namespace {

int start_counting(int argc, char** argv, char** environment)
{
    read_plan();
    counting.store(true);
    return real_main(argc, argv, environment);
}

[[noreturn]] void fail_new() { throw std::bad_alloc(); }

}  // namespace

void* operator new(std::size_t size)
{
    if (!resolve())
        return bootstrap_allocate(size);
    if (allocation_fails())
        fail_new();
    return through_next_new([&] { return next.new_single(size); });
}

void* operator new[](std::size_t size)
{
    if (allocation_fails())
        fail_new();
    return through_next_new([&] { return next.new_array(size); });
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    if (allocation_fails())
        return nullptr;
    return through_next_new([&] { return next.new_single_nothrow(size, tag); });
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    if (allocation_fails())
        return nullptr;
    return through_next_new([&] { return next.new_array_nothrow(size, tag); });
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (allocation_fails())
        fail_new();
    return through_next_new([&] { return next.new_single_aligned(size, alignment); });
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    if (allocation_fails())
        fail_new();
    return through_next_new([&] { return next.new_array_aligned(size, alignment); });
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    if (allocation_fails())
        return nullptr;
    return through_next_new([&] { return next.new_single_aligned_nothrow(size, alignment, tag); });
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    if (allocation_fails())
        return nullptr;
    return through_next_new([&] { return next.new_array_aligned_nothrow(size, alignment, tag); });
}
