// SPDX-License-Identifier: ISC
// Where the output's bytes go: standard output in the command, memory in
// tests.
#pragma once

#include <cstddef>
#include <string_view>

namespace aclstrip {

// The most spans handed to one write_spans call: IOV_MAX on Linux, so that
// a sink can give them to one writev.
inline constexpr std::size_t max_write_spans = 1024;

class byte_sink {
public:
    virtual ~byte_sink() = default;
    // Writes all of `bytes`; false when that failed.
    virtual bool write_all(std::string_view bytes) = 0;
    // Writes the spans one after the other, at most max_write_spans of them;
    // false when that failed.
    virtual bool write_spans(const std::string_view* spans, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (!write_all(spans[i]))
                return false;
        return true;
    }
};

}  // namespace aclstrip
