// SPDX-License-Identifier: ISC
// One copy of a DN's text, its escapes undone in place level by level.
#include "dn/escaped_text.h"

#include "simd/byte_match.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace aclstrip::dn {

void escaped_text::assign(std::string_view text)
{
    bytes_ = text;
    gone_.clear();
    nodes_.clear();
    log_.clear();
    nodes_.push_back({none, tail, none, none});
    nodes_.push_back({none, none, head, none});
    quotes_.clear();
    made_quotes_.clear();
    listed_ = false;
}

void escaped_text::list_from(std::size_t from)
{
    listed_ = true;
    bool backslash = false;
    const auto take = [&](std::size_t at) {
        if (!gone_.empty() && gone_[at] != 0)
            return;
        add_special(at);
        backslash = backslash || bytes_[at] == '\\';
    };
    // Sixteen bytes at a time, then the last few one by one.
    std::size_t at = from;
    for (; at + 16 <= bytes_.size(); at += 16) {
        const bytes16 block = load16(bytes_.data() + at);
        bytes16 found{};
        for (char c : special_bytes)
            found |= as_bytes16(block == splat16(static_cast<unsigned char>(c)));
        for (std::uint64_t bits = bits16(found); bits != 0; bits &= bits - 1)
            take(at + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    for (; at < bytes_.size(); ++at)
        if (is_special(bytes_[at]))
            take(at);
    if (backslash)
        pair_brackets();
    for (std::size_t quote = bytes_.find('"', from); quote != std::string_view::npos; quote = bytes_.find('"', quote + 1))
        if (!is_gone(quote))
            quotes_.push_back(quote);
}

std::size_t escaped_text::next_quote(std::size_t at) const
{
    const auto own = std::lower_bound(quotes_.begin(), quotes_.end(), at);
    const auto made = made_quotes_.lower_bound(at);
    const std::size_t first_own = own == quotes_.end() ? none : *own;
    const std::size_t first_made = made == made_quotes_.end() ? none : *made;
    return std::min(first_own, first_made);
}

std::size_t escaped_text::next_quote_or_backslash(std::size_t at, std::size_t end) const
{
    for (; at < end; ++at)
        if ((bytes_[at] == '"' || bytes_[at] == '\\') && !is_gone(at))
            return at;
    return end;
}

std::size_t escaped_text::next_special_byte(std::size_t at, std::size_t end) const
{
    static constexpr auto table = [] {
        std::array<bool, 256> specials{};
        for (char c : special_bytes)
            specials[static_cast<unsigned char>(c)] = true;
        return specials;
    }();
    const char* const bytes = bytes_.data();
    if (gone_.empty()) {
        while (at < end && !table[static_cast<unsigned char>(bytes[at])])
            ++at;
        return at;
    }
    for (; at < end; ++at)
        if (table[static_cast<unsigned char>(bytes[at])] && gone_[at] == 0)
            return at;
    return end;
}

void escaped_text::add_special(std::size_t at)
{
    const std::size_t last = nodes_[tail].previous;
    nodes_.push_back({at, tail, last, none});
    nodes_[last].next = nodes_.size() - 1;
    nodes_[tail].previous = nodes_.size() - 1;
}

// Pairs each "\(" with its "\)" as brackets nest, reading each backslash
// with the byte after it, as the outermost level reads escapes.
void escaped_text::pair_brackets()
{
    std::vector<std::size_t> open;
    for (std::size_t special = first_special(); special != tail; special = next(special)) {
        const std::size_t at = place(special);
        if (bytes_[at] != '\\' || at + 1 == bytes_.size())
            continue;
        const char after = bytes_[at + 1];
        if (after == '(') {
            open.push_back(special);
        } else if (after == ')' && !open.empty()) {
            nodes_[open.back()].closing = special;
            open.pop_back();
        }
        // The byte after the backslash is escaped, whatever it is.
        if (next(special) != tail && place(next(special)) == at + 1)
            special = next(special);
    }
}

void escaped_text::remove(std::size_t special)
{
    node& n = nodes_[special];
    nodes_[n.previous].next = n.next;
    nodes_[n.next].previous = n.previous;
}

void escaped_text::move(std::size_t special, std::size_t place)
{
    nodes_[special].place = place;
    nodes_[special].closing = none;
}

void escaped_text::own_bytes()
{
    if (!gone_.empty())
        return;
    owned_.assign(bytes_);
    bytes_ = owned_;
    gone_.assign(owned_.size(), 0);
}

void escaped_text::take_out(std::size_t at)
{
    own_bytes();
    if (keep_log_)
        log_.push_back({at, bytes_[at], gone_[at]});
    gone_[at] = 1;
}

void escaped_text::replace(std::size_t at, char c)
{
    own_bytes();
    if (keep_log_)
        log_.push_back({at, bytes_[at], gone_[at]});
    owned_[at] = c;
    if (c == '"' && listed_)
        made_quotes_.insert(at);
}

void escaped_text::undo_to(std::size_t mark)
{
    while (log_.size() > mark) {
        const edit& e = log_.back();
        owned_[e.at] = e.byte;
        gone_[e.at] = e.gone;
        log_.pop_back();
    }
}

}  // namespace aclstrip::dn
