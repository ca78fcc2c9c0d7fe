// SPDX-License-Identifier: ISC
// The input file as it was opened: its descriptor, what it is, and its size
// then, which bounds every read of it.
#include "io/input_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace aclstrip {

std::optional<input_file> open_input_file(const char* file_name)
{
    input_file file;
    file.fd = open(file_name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.fd < 0)
        return std::nullopt;
    if (fstat(file.fd, &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
        close(file.fd);
        return std::nullopt;
    }
    file.size = static_cast<std::uint64_t>(file.status.st_size);
    return file;
}

}  // namespace aclstrip
