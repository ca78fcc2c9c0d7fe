// Batches the filter's output into large writes and remembers a failed one.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace aclstrip {

// Where the output goes: standard output in the command, memory in tests.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    // Writes all of `bytes`; false when that failed.
    virtual bool write_all(std::string_view bytes) = 0;
};

class output_writer {
public:
    static constexpr std::size_t default_buffer_size = 256 * 1024;

    explicit output_writer(byte_sink& sink, std::size_t buffer_size = default_buffer_size);

    // After a failed write everything later is discarded, and failed() tells.
    void put(std::string_view bytes)
    {
        if (bytes.size() <= capacity_ - used_) {
            append(bytes);
            return;
        }
        put_large(bytes);
    }

    // Hands what is buffered to the sink. Nothing buffered means no write,
    // so a run with nothing to say never fails here. False once any write
    // has failed.
    bool flush();

    bool failed() const { return failed_; }

private:
    void append(std::string_view bytes);
    void put_large(std::string_view bytes);

    byte_sink& sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace aclstrip
