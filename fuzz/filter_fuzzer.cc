// SPDX-License-Identifier: ISC
// Runs the whole filter over any bytes, as it runs over a file: it must end
// with an outcome and never crash, how the input is read must not change a
// byte of the result, and the result must be the plain reference filter's.
#include "filter/filter.h"
#include "support/reference_filter.h"
#include "support/memory_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace aclstrip;

struct result {
    run_outcome outcome;
    std::string out;
};

result run(std::string_view input, std::size_t chunk, std::size_t block_size)
{
    testing::memory_source source(input, chunk);
    line_reader reader(source, block_size);
    testing::string_sink sink;
    output_writer output(sink);
    filter_state state;
    const run_outcome outcome = run_filter(reader, output, state);
    return {outcome, sink.text};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // One read for the whole input, as the default block gives for any input
    // the fuzzer makes, without allocating the default's megabytes each time.
    const result whole = run(input, SIZE_MAX, input.size() + 1);
    const result pieces = run(input, 7, 64);
    if (whole.outcome.what != pieces.outcome.what || whole.outcome.line_number != pieces.outcome.line_number ||
        whole.out != pieces.out)
        std::abort();
    if (whole.outcome.what == run_outcome::kind::read_failure ||
        whole.outcome.what == run_outcome::kind::write_failure)
        std::abort();
    const reference::result expected = reference::filter(input);
    const bool unfit = whole.outcome.what == run_outcome::kind::unfit;
    if (unfit != expected.unfit || whole.out != expected.out ||
        (unfit && whole.outcome.line_number != expected.line_number))
        std::abort();
    return 0;
}
