// SPDX-License-Identifier: ISC
// The small text files in which the kernel reports on the process.
#include "io/kernel_files.h"

#include "io/signals.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace aclstrip {

// Plain reads: the command uses no iostream, whose set-up alone would touch
// most of a megabyte.
std::string file_text(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char block[4096];
    for (;;) {
        const ssize_t count = retry_interrupted([&] { return read(fd, block, sizeof block); });
        if (count <= 0)
            break;
        text.append(block, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

double positive_number(std::string_view text)
{
    const std::string digits(text.substr(0, text.find('\n')));
    char* end = nullptr;
    const double number = std::strtod(digits.c_str(), &end);
    return !digits.empty() && *end == '\0' && number > 0 ? number : 0;
}

}  // namespace aclstrip
