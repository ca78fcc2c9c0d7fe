// SPDX-License-Identifier: ISC
// Microbenchmarks of the pieces on the hot path: the line reader, the sorting
// of lines into masks, the whole filter in memory, the type tests of the
// rules, DN normalization and the folding of values beyond ASCII.
#include "dn/fold.h"
#include "dn/normalize.h"
#include "filter/acl_rules.h"
#include "filter/filter.h"
#include "filter/is_explicit.h"
#include "ldif/line_masks.h"
#include "support/memory_io.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace aclstrip {
namespace {

const std::string one_entry =
    "dn: cn=Ada Lovelace 17,ou=People,o=Example Corp,c=US\n"
    "aclsource: o=Example Corp,c=US\n"
    "aclpropagate: TRUE\n"
    "aclentry: group:CN=ANYBODY:normal:rsc\n"
    "aclentry: access-id:cn=Directory Admins,ou=Groups,o=Example Corp,c=US:object\n"
    " :ad:normal:rwsc:sensitive:rwsc:critical:rwsc\n"
    "ownersource: o=Example Corp,c=US\n"
    "ownerpropagate: TRUE\n"
    "entryowner: access-id:cn=Directory Admins,ou=Groups,o=Example Corp,c=US\n"
    "objectclass: top\n"
    "objectclass: person\n"
    "objectclass: organizationalPerson\n"
    "objectclass: inetOrgPerson\n"
    "cn: Ada Lovelace 17\n"
    "sn: Lovelace\n"
    "mail: user17@example.com\n"
    "telephoneNumber: +1 555 1234\n"
    "description: directory migration access control replica schema naming con\n"
    " text entry\n"
    "description:: ZGlyZWN0b3J5IG1pZ3JhdGlvbiBhY2Nlc3MgY29udHJvbCByZXBsaWNh\n"
    "description: policy server release\n"
    "description: export policy naming\n"
    "description: schema replica\n"
    "\n";

std::string many_entries()
{
    std::string text;
    while (text.size() < (16u << 20))
        text += one_entry;
    return text;
}

class null_sink final : public byte_sink {
public:
    bool write_all(std::string_view bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        return true;
    }
};

void line_reader_over_memory(benchmark::State& state)
{
    const std::string input = many_entries();
    for (auto _ : state) {
        testing::memory_source source(input);
        line_reader reader(source);
        std::string_view line;
        std::size_t lines = 0;
        while (reader.next(line) == read_status::line)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(line_reader_over_memory);

// Sorting lines into masks, a window of 4 KiB at a time, as the reader does.
void line_masks_over_memory(benchmark::State& state)
{
    // A newline before the first line, as the reader keeps one.
    std::string input(1, '\n');
    input += many_entries();
    input.append(line_masks_overread, '\0');
    const std::size_t size = input.size() - 1 - line_masks_overread;
    line_masks masks[line_masks_max_bytes / 64];
    for (auto _ : state) {
        line_masks_carry carry;
        for (std::size_t at = 0; at < size; at += line_masks_max_bytes) {
            const std::size_t length = std::min(line_masks_max_bytes, size - at);
            benchmark::DoNotOptimize(
                find_line_masks(std::string_view(input.data() + 1 + at, length), masks, carry, claimed_line_starts));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(line_masks_over_memory);

void whole_filter_over_memory(benchmark::State& state)
{
    const std::string input = many_entries();
    for (auto _ : state) {
        testing::memory_source source(input);
        line_reader reader(source);
        null_sink sink;
        output_writer output(sink);
        filter_state filter;
        benchmark::DoNotOptimize(run_filter(reader, output, filter));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(whole_filter_over_memory);

void type_tests(benchmark::State& state)
{
    const std::string_view types[] = {"objectclass", "cn", "sn", "description", "aclentry", "mail",
                                      "telephoneNumber", "entryowner", "jpegPhoto", "aclpropagate"};
    for (auto _ : state) {
        for (std::string_view type : types) {
            benchmark::DoNotOptimize(equals_ignoring_ascii_case(type, "aclsource"));
            benchmark::DoNotOptimize(equals_ignoring_ascii_case(type, "ownersource"));
            benchmark::DoNotOptimize(equals_ignoring_ascii_case(type, "inheritoncreate"));
            benchmark::DoNotOptimize(is_acl(type));
            benchmark::DoNotOptimize(is_owner(type));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(types)));
}
BENCHMARK(type_tests);

void normalize(benchmark::State& state, const std::string& value)
{
    dn::dn_normalizer normalizer;
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(normalizer.normalize(value, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * value.size()));
}

std::string repeated(const std::string& piece, int count, const std::string& end)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text + end;
}

BENCHMARK_CAPTURE(normalize, typical_ascii, std::string(" cn=Ada Lovelace 17,ou=People,o=Example Corp,c=US"));
BENCHMARK_CAPTURE(normalize, respelled_ascii, std::string(" CN=ADA LOVELACE 17, OU=PEOPLE, O=EXAMPLE CORP, C=US"));
BENCHMARK_CAPTURE(normalize, non_ascii, std::string(" cn=Jos\xC3\xA9 \xC3\x81lvarez,ou=People,o=Example Corp,c=US"));
BENCHMARK_CAPTURE(normalize, base64, std::string(": Y249YWRtaW4sbz1leGFtcGxl"));
BENCHMARK_CAPTURE(normalize, dn_valued, std::string(" manager=CN=Ada Lovelace\\, OU=People,o=Example Corp,c=US"));
BENCHMARK_CAPTURE(normalize, encoded_string, std::string(" cn=#0C0A416461204C6F76656C,o=Example Corp,c=US"));
BENCHMARK_CAPTURE(normalize, hundred_thousand_nested_dns, repeated("member=", 100000, "x"));
BENCHMARK_CAPTURE(normalize, ten_thousand_rdns, repeated("cn=x,", 10000, "o=y"));
BENCHMARK_CAPTURE(normalize, hundred_thousand_avas, repeated("cn=x+", 100000, "cn=y"));
BENCHMARK_CAPTURE(normalize, million_backslashes, "cn=" + std::string(1000000, '\\'));
BENCHMARK_CAPTURE(normalize, million_plus_signs, "cn=" + std::string(1000000, '+'));

// Folding one value beyond ASCII by each route: the cheapest, which
// fold_value takes, against the one pass and the two that it chooses among.
void fold(benchmark::State& state, const std::string& value, dn::fold_route route)
{
    std::string out;
    for (auto _ : state) {
        out.clear();
        dn::fold_value_with_icu(value, out, dn::matching_rule::case_ignore, route);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * value.size()));
}

const std::string accented_name = "Jos\xC3\xA9 \xC3\x81lvarez 17";
BENCHMARK_CAPTURE(fold, accented_cheapest, accented_name, dn::fold_route::cheapest);
BENCHMARK_CAPTURE(fold, accented_one_pass, accented_name, dn::fold_route::one_pass);
BENCHMARK_CAPTURE(fold, accented_icu_passes, accented_name, dn::fold_route::icu_passes);
BENCHMARK_CAPTURE(fold, accented_sorted_marks, accented_name, dn::fold_route::sorted_marks);
// A letter under a run of 2000 marks of two classes in turn, which a sort
// must put in order.
std::string marks_in_turn()
{
    std::string text = "a";
    for (int i = 0; i < 1000; ++i)
        text += "\xCC\xA3\xCC\x81";
    return text;
}
BENCHMARK_CAPTURE(fold, marks_in_turn_cheapest, marks_in_turn(), dn::fold_route::cheapest);

void explicit_test_inherited(benchmark::State& state)
{
    explicit_test test;
    const std::string entries[] = {" cn=Ada Lovelace 17,ou=People,o=Example Corp,c=US",
                                   " cn=Alan Turing 18,ou=Sales,o=Example Corp,c=US"};
    std::size_t i = 0;
    for (auto _ : state) {
        test.new_entry();
        const std::string& entry = entries[i++ % 2];
        benchmark::DoNotOptimize(test.is_explicit(entry, " o=Example Corp,c=US"));
        benchmark::DoNotOptimize(test.is_explicit(entry, " o=Example Corp,c=US"));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(explicit_test_inherited);

}  // namespace
}  // namespace aclstrip
