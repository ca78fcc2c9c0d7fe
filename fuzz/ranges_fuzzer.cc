// SPDX-License-Identifier: ISC
// Filters any bytes range by range on threads, with ranges of 16 to 271
// bytes set by the input's first byte, and in one run: the outcome, its
// line number and every byte written must be the same.
#include "filter/filter.h"
#include "filter/parallel_filter.h"
#include "support/memory_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace aclstrip;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    testing::memory_source whole_source(input, SIZE_MAX);
    line_reader reader(whole_source, input.size() + 1);
    testing::string_sink whole;
    output_writer output(whole);
    filter_state state;
    const run_outcome expected = run_filter(reader, output, state);

    testing::memory_positional_source ranged_source(input, 13);
    testing::string_sink ranged;
    const std::uint64_t range_size = 16 + (input.empty() ? 0 : data[0]);
    const std::optional<run_outcome> outcome =
        run_filter_in_ranges(ranged_source, input.size(), ranged, {3, range_size, 64, 2});
    if (!outcome || outcome->what != expected.what || outcome->line_number != expected.line_number ||
        ranged.text != whole.text)
        std::abort();
    return 0;
}
