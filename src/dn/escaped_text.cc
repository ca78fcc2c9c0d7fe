// SPDX-License-Identifier: ISC
// One copy of a DN's text, its escapes undone in place level by level.
#include "dn/escaped_text.h"

namespace aclstrip::dn {

void escaped_text::assign(std::string_view text)
{
    bytes_.assign(text);
    gone_.assign(text.size(), 0);
    nodes_.clear();
    log_.clear();
    nodes_.push_back({none, tail, none, none});
    nodes_.push_back({none, none, head, none});
    for (std::size_t at = 0; at < text.size(); ++at)
        if (is_special(text[at]))
            add_special(at);
    pair_brackets();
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

void escaped_text::take_out(std::size_t at)
{
    log_.push_back({at, bytes_[at], gone_[at]});
    gone_[at] = 1;
}

void escaped_text::replace(std::size_t at, char c)
{
    log_.push_back({at, bytes_[at], gone_[at]});
    bytes_[at] = c;
}

void escaped_text::undo_to(std::size_t mark)
{
    while (log_.size() > mark) {
        const edit& e = log_.back();
        bytes_[e.at] = e.byte;
        gone_[e.at] = e.gone;
        log_.pop_back();
    }
}

}  // namespace aclstrip::dn
