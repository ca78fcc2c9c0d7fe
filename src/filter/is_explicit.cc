// SPDX-License-Identifier: ISC
// Whether a source line names the entry it stands in.
#include "filter/is_explicit.h"

#include "simd/byte_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace aclstrip {
namespace {

// A value that is no DN the normalizer can read is compared by the bytes it
// stands for, so that a base64 value and the same DN written out, or two
// line ends, still agree; one that stands for no bytes (a URL, broken
// base64) by its bytes as written.
void side_of(dn::dn_normalizer& normalizer, std::string_view value, std::string& side)
{
    if (normalizer.normalize(value, side))
        return;
    std::string_view bytes;
    side.assign(normalizer.read_value(value, bytes) ? bytes : value);
}

// Where a source DN is remembered. Its length and its first and last bytes
// spread the few DNs that repeat; the slot is checked byte for byte anyway.
std::size_t slot_of(std::string_view dn, std::size_t slots)
{
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    const std::size_t part = std::min<std::size_t>(dn.size(), sizeof head);
    if (part > 0) {
        std::memcpy(&head, dn.data(), part);
        std::memcpy(&tail, dn.data() + dn.size() - part, part);
    }
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15 ^ tail) * 0xC2B2AE3D27D4EB4F ^ dn.size();
    return static_cast<std::size_t>(mixed >> 32) % slots;
}

struct separator_count {
    std::size_t separators;  // ',' and ';'
    bool countable;          // no '\\', '"', '#' or byte above 0x7F
};

// Adds 1 in the lane of each separator to `separators` and keeps every byte
// that makes a DN uncountable in `uncountable`.
void count_block(bytes16 block, bytes16& separators, bytes16& uncountable)
{
    const auto is = [block](char c) { return as_bytes16(block == splat16(static_cast<unsigned char>(c))); };
    separators -= is(',') | is(';');
    uncountable |= is('\\') | is('"') | is('#') | block;
}

// Runs once for every entry with a source line, so it takes 16 bytes at a
// time and counts in the lanes, which hold up to 255 each; a DN of under
// 16 bytes is copied out with NUL bytes after it, which count as none, and
// the last bytes of a longer one are loaded again, the bytes already counted
// cleared.
separator_count count_separators(std::string_view dn)
{
    bytes16 separators{};
    bytes16 uncountable{};
    if (dn.size() < 16) {
        char padded[16] = {};
        std::memcpy(padded, dn.data(), dn.size());
        count_block(load16(padded), separators, uncountable);
        return {sum16(separators), !any_above_ascii16(uncountable)};
    }
    std::size_t total = 0;
    std::size_t at = 0;
    for (std::size_t in_lanes = 0; at + 16 <= dn.size(); at += 16) {
        count_block(load16(dn.data() + at), separators, uncountable);
        if (++in_lanes == 255) {
            total += sum16(separators);
            separators = bytes16{};
            in_lanes = 0;
        }
    }
    if (at < dn.size()) {
        // Lanes from 16 - left on are kept.
        static constexpr unsigned char keep_last[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const std::size_t left = dn.size() - at;
        const bytes16 keep = load16(reinterpret_cast<const char*>(keep_last) + left);
        count_block(load16(dn.data() + dn.size() - 16) & keep, separators, uncountable);
    }
    return {total + sum16(separators), !any_above_ascii16(uncountable)};
}

}  // namespace

bool is_explicit(std::string_view entry_dn, std::string_view source_dn)
{
    dn::dn_normalizer normalizer;
    std::string entry_side;
    std::string source_side;
    side_of(normalizer, entry_dn, entry_side);
    side_of(normalizer, source_dn, source_side);
    return entry_side == source_side;
}

bool explicit_test::is_explicit(std::string_view entry_dn, std::string_view source_dn)
{
    // Each side depends on the value's bytes alone, so equal bytes are equal sides.
    if (entry_dn == source_dn)
        return true;
    if (latest_source_ != nullptr && latest_source_->value == source_dn)
        return latest_answer_;
    const remembered_source& source = source_side(source_dn);
    bool answer = false;
    if (!entry_cannot_match(entry_dn, source)) {
        if (!entry_side_known_) {
            side_of(normalizer_, entry_dn, entry_side_);
            entry_side_known_ = true;
        }
        answer = entry_side_ == source.side;
    }
    // The slot keeps this value until the next call, which sets these again.
    latest_source_ = &source;
    latest_answer_ = answer;
    return answer;
}

// A plain DN (ASCII, without escapes, quotes or base64) separates its RDNs
// with its only ',' and ';' bytes, and so does its side, normalized or not:
// normalizing joins the RDNs with ',' and adds neither byte to such values.
// When the counts in the two sides differ, the sides differ, and the entry
// DN need not be normalized. Most entries inherit from an ancestor, which
// has fewer RDNs.
bool explicit_test::entry_cannot_match(std::string_view entry_dn, const remembered_source& source)
{
    if (!entry_separators_known_) {
        std::size_t fill = 0;
        while (fill < entry_dn.size() && entry_dn[fill] == ' ')
            ++fill;
        const bool base64 = fill < entry_dn.size() && entry_dn[fill] == ':';
        const separator_count count = count_separators(entry_dn);
        entry_separators_ = count.separators;
        entry_separators_countable_ = count.countable && !base64;
        entry_separators_known_ = true;
    }
    return entry_separators_countable_ && entry_separators_ != source.separators;
}

const explicit_test::remembered_source& explicit_test::source_side(std::string_view source_dn)
{
    const auto fill = [this](remembered_source& slot, std::string_view value) {
        // Unfilled until all is written, in case memory runs out between.
        slot.filled = false;
        side_of(normalizer_, value, slot.side);
        slot.separators = count_separators(slot.side).separators;
        slot.value.assign(value);
        slot.filled = true;
    };
    if (source_dn.size() > longest_remembered) {
        fill(scratch_, source_dn);
        return scratch_;
    }
    remembered_source& slot = sources_[slot_of(source_dn, remembered_sources)];
    if (!slot.filled || slot.value != source_dn)
        fill(slot, source_dn);
    return slot;
}

}  // namespace aclstrip
