// SPDX-License-Identifier: ISC
// A DN's text as every level of DNs within its values reads it: one copy of
// the bytes, in which each level undoes its own escapes in place, so that
// no level copies the text of the levels within it. A byte that an escape
// uses up is marked gone rather than moved out, so every byte keeps its
// place; the bytes that end or escape values are kept in a list of their
// own, so that a level finds the end of a value without reading the bytes
// of the DNs within it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <set>
#include <vector>

namespace aclstrip::dn {

class escaped_text {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Views `text`, which must outlast the reading, until the first edit
    // takes a copy. Throws std::bad_alloc when memory runs out, here and in
    // every call that adds to the text's records.
    void assign(std::string_view text);

    char byte(std::size_t at) const { return bytes_[at]; }
    bool is_gone(std::size_t at) const { return !gone_.empty() && gone_[at] != 0; }
    // The bytes from `begin` to `end`, gone ones among them.
    std::string_view bytes(std::size_t begin, std::size_t end) const { return bytes_.substr(begin, end - begin); }

    // The first byte from `at` up to `end` that is not gone, or `end`.
    std::size_t next_byte(std::size_t at, std::size_t end) const
    {
        if (gone_.empty())
            return at;
        while (at < end && gone_[at] != 0)
            ++at;
        return at;
    }
    // The first gone byte from `at` up to `end`, or `end`.
    std::size_t next_gone(std::size_t at, std::size_t end) const
    {
        if (gone_.empty() || at >= end)
            return end;
        const void* found = std::memchr(gone_.data() + at, 1, end - at);
        return found == nullptr ? end : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - gone_.data());
    }
    // The last byte before `at` and from `begin` on that is not gone, or none.
    std::size_t byte_before(std::size_t at, std::size_t begin) const
    {
        while (at > begin) {
            --at;
            if (gone_.empty() || gone_[at] == 0)
                return at;
        }
        return none;
    }

    // The specials: every '\\', ',', ';' and '+' that is not gone, in
    // order, between two sentinels whose place is `none`; and apart from
    // them every '"', as only a quoted value looks for one, where an
    // unquoted value holds it as any other byte. They are listed from the
    // first value that may hold a DN on, as only the levels within such
    // values need to pass over text without reading it; before that,
    // next_special_byte and next_quote_or_backslash read the bytes.
    void list_from(std::size_t at);
    bool is_listed() const { return listed_; }
    std::size_t next_special_byte(std::size_t at, std::size_t end) const;
    std::size_t next_quote_or_backslash(std::size_t at, std::size_t end) const;
    // The first '"' from `at` on, listed, or none.
    std::size_t next_quote(std::size_t at) const;
    static constexpr char special_bytes[] = {'\\', ',', ';', '+'};
    static constexpr bool is_special(char c)
    {
        for (char s : special_bytes)
            if (c == s)
                return true;
        return false;
    }
    std::size_t first_special() const { return nodes_[head].next; }
    std::size_t place(std::size_t special) const { return nodes_[special].place; }
    std::size_t next(std::size_t special) const { return nodes_[special].next; }
    std::size_t previous(std::size_t special) const { return nodes_[special].previous; }
    // For a "\(" written in the text itself, the special of the "\)" that
    // closes it, the pairs nested as brackets; none for any other special.
    std::size_t closing(std::size_t special) const { return nodes_[special].closing; }
    void remove(std::size_t special);
    // The special now stands for the byte at `place`, later in the text
    // with no special between; it no longer opens a bracket.
    void move(std::size_t special, std::size_t place);

    // Edits that an escape makes, undone back to a mark when the level
    // that made them turns out to hold no DN. The outermost level is never
    // undone, so its edits need no record: `keep_log` says whether to keep one.
    void keep_log(bool keep) { keep_log_ = keep; }
    void take_out(std::size_t at);
    void replace(std::size_t at, char c);
    std::size_t mark() const { return log_.size(); }
    void undo_to(std::size_t mark);

private:
    struct node {
        std::size_t place, next, previous, closing;
    };
    struct edit {
        std::size_t at;
        char byte;
        unsigned char gone;
    };
    static constexpr std::size_t head = 0;
    static constexpr std::size_t tail = 1;

    void add_special(std::size_t at);
    void pair_brackets();
    void own_bytes();

    std::string_view bytes_;  // the text, or owned_ once edited
    std::string owned_;
    std::vector<unsigned char> gone_;
    std::vector<node> nodes_;
    std::vector<edit> log_;
    std::vector<std::size_t> quotes_;         // the text's own '"', in order
    std::set<std::size_t> made_quotes_;       // the '"' that escapes made
    bool listed_ = false;
    bool keep_log_ = false;
};

}  // namespace aclstrip::dn
