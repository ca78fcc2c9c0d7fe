// SPDX-License-Identifier: ISC
// Preloaded by bench/linear.sh (LD_PRELOAD) into the real binary: every read
// returns at most ACLSTRIP_READ_SIZE bytes (4000 when unset), as reads from
// some network and user-space file systems do.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using read_function = ssize_t (*)(int, void*, size_t);
    static const read_function real_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
    static const size_t most = [] {
        const char* size = std::getenv("ACLSTRIP_READ_SIZE");
        const long value = size != nullptr ? std::atol(size) : 0;
        return value > 0 ? static_cast<size_t>(value) : size_t{4000};
    }();
    return real_read(fd, buffer, count < most ? count : most);
}
