// SPDX-License-Identifier: ISC
// Preloaded into the binary by the end-to-end tests (LD_PRELOAD): memory
// runs out only on the threads that the binary starts, as it can when a
// worker's buffers grow while the first thread holds what it has. The
// first ACLSTRIP_TEST_THREAD_ALLOCATIONS allocations made on those threads
// succeed, in all, and every later one fails.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<long> allowed{-1};  // -1 until read from the environment
std::atomic<long> made{0};

bool fails()
{
    // The process's first thread has the process's id.
    if (syscall(SYS_gettid) == getpid())
        return false;
    long limit = allowed.load();
    if (limit < 0) {
        const char* setting = std::getenv("ACLSTRIP_TEST_THREAD_ALLOCATIONS");
        limit = setting != nullptr ? std::atol(setting) : 0;
        allowed.store(limit);
    }
    if (made.fetch_add(1) < limit)
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return fails() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) { return fails() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* old, std::size_t size) { return fails() ? nullptr : __libc_realloc(old, size); }

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (fails())
        return ENOMEM;
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *out = memory;
    return 0;
}

}  // extern "C"
