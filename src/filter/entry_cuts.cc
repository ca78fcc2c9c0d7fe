// SPDX-License-Identifier: ISC
// Where an export may be cut into ranges that are filtered apart.
//
// The range before a cut finds it while it reads, and the range after by a
// search of its own; both must find the same cut from the same bytes, also
// when a read fails: then each decides from the bytes it could read, and a
// cut that depends on bytes that cannot be read is no cut for either (the
// range before meets the failure itself, after the same lines as a run over
// the whole file).
#include "filter/entry_cuts.h"

#include "simd/ascii_case.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace aclstrip {
namespace {

constexpr std::uint64_t before_cut = 2;  // "\n\n"
constexpr std::size_t cut_bytes = 5;     // and "dn:"

// Whether `around`, the first bytes of the five around a cut, shows that
// there is a cut (all five read), that there is none, or neither yet.
std::optional<bool> cut_shown(std::string_view around)
{
    constexpr std::string_view cut = "\n\ndn:";
    for (std::size_t i = 0; i < around.size(); ++i)
        if (to_lower(around[i]) != cut[i])
            return false;
    if (around.size() < cut_bytes)
        return std::nullopt;
    return true;
}

// Reads what it can of `wanted` bytes from `offset`: fewer at the input's
// end, or when a read fails, which `failed` tells.
std::size_t read_what_can_be(positional_source& input, char* bytes, std::size_t wanted, std::uint64_t offset,
                             bool& failed)
{
    std::size_t got = 0;
    while (got < wanted) {
        const long count = input.read_at(bytes + got, wanted - got, offset + got);
        if (count <= 0) {
            failed = count < 0;
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return got;
}

// Whether the cut at `at` holds, reading the five bytes around it; empty
// when the bytes that could be read leave it open.
std::optional<bool> read_cut(positional_source& input, std::uint64_t at, std::uint64_t size)
{
    if (at < before_cut || at + cut_bytes - before_cut > size)
        return false;
    char around[cut_bytes];
    bool failed = false;
    const std::size_t got = read_what_can_be(input, around, cut_bytes, at - before_cut, failed);
    const std::optional<bool> shown = cut_shown(std::string_view(around, got));
    // The input ended early: nothing there to cut before.
    return shown || failed ? shown : std::optional<bool>(false);
}

struct cut_scan {
    std::optional<std::uint64_t> cut;
    // The first place, before any cut, where the bytes that could be read
    // leave a cut open.
    std::optional<std::uint64_t> open;
};

// The first cut at or after `from` among those whose "\n\n" begins in
// `bytes` (which start at offset `base`) or in the two bytes before it.
// The five bytes around a cut that `bytes` does not hold whole are read
// again.
cut_scan cut_in(positional_source& input, std::string_view bytes, std::uint64_t base, std::uint64_t from,
                std::uint64_t size)
{
    const std::uint64_t end = base + bytes.size();
    for (std::uint64_t at = std::max(from, before_cut) - before_cut; at < end; ++at) {
        if (at >= base) {
            const void* newline =
                std::memchr(bytes.data() + (at - base), '\n', static_cast<std::size_t>(end - at));
            if (newline == nullptr)
                break;
            at = base + static_cast<std::uint64_t>(static_cast<const char*>(newline) - bytes.data());
        }
        const std::optional<bool> holds =
            at >= base && at + cut_bytes <= end ? cut_shown(bytes.substr(static_cast<std::size_t>(at - base), cut_bytes))
                                                : read_cut(input, at + before_cut, size);
        if (!holds)
            return {std::nullopt, at + before_cut};
        if (*holds)
            return {at + before_cut, std::nullopt};
    }
    return {};
}

}  // namespace

bool is_cut(std::string_view around)
{
    return around.size() == cut_bytes && cut_shown(around).value_or(false);
}

cut_search find_cut(positional_source& input, std::uint64_t from, std::uint64_t until, std::uint64_t size)
{
    // An entry is a few KiB, so the first cut is near: the chunks read
    // start small and grow.
    constexpr std::size_t first_chunk = 1024;
    constexpr std::size_t largest_chunk = 16 * 1024;
    std::vector<char> bytes(largest_chunk);
    from = std::max(from, min_cut);
    until = std::min(until, size);
    std::size_t chunk = first_chunk;
    for (std::uint64_t base = from; base < until; chunk = std::min(2 * chunk, largest_chunk)) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - base));
        bool failed = false;
        const std::size_t count = read_what_can_be(input, bytes.data(), wanted, base, failed);
        const cut_scan scan = cut_in(input, std::string_view(bytes.data(), count), base, std::max(from, base), size);
        if (scan.cut)
            return {*scan.cut < until ? scan.cut : std::nullopt, false};
        if (scan.open || failed || count < wanted)
            return {std::nullopt, true};
        base += count;
    }
    return {};
}

long range_source::read(char* buffer, std::size_t capacity)
{
    // At the input's end the input is asked all the same, so that it can
    // tell an end that is not where it was.
    if (at_ >= stop_)
        return stop_ == size_ ? input_.read_at(buffer, capacity, size_) : 0;
    const std::uint64_t begin = at_;
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stop_ - begin));
    const long count = input_.read_at(buffer, capacity, begin);
    if (count <= 0)
        return count;
    std::uint64_t read_end = begin + static_cast<std::uint64_t>(count);
    if (read_end > end_ && stop_ == size_) {
        // Only the cuts past end_ that no earlier read looked at; one may
        // lie a byte or two past these bytes.
        const cut_scan scan = cut_in(input_, std::string_view(buffer, static_cast<std::size_t>(count)), begin,
                                     std::max({end_, searched_, begin}), size_);
        if (scan.cut) {
            stop_ = *scan.cut;
        } else if (scan.open) {
            // The bytes before it are the range's whatever it decides; the
            // next read begins there and meets the failure.
            if (*scan.open <= begin)
                return -1;
            read_end = std::min(read_end, *scan.open);
        }
        searched_ = read_end;
    }
    at_ = std::min(read_end, stop_);
    return static_cast<long>(at_ - begin);
}

}  // namespace aclstrip
