// SPDX-License-Identifier: ISC
// Reads a DN and every DN written within its values, to any depth, and
// writes the one canonical form of it all. A DN within a value is read as
// a level of its own over the same text, each level undoing its escapes
// once in place; so the work and the canonical form stay linear in the
// length of the DN however deep the values nest.
#pragma once

#include "dn/escaped_text.h"
#include "dn/fold.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace aclstrip::dn {

class dn_normalizer;

// The work that reading one DN may do beyond one pass over its levels: a
// value read again once folded, a DN within written out to be compared or
// to look for a bit string after it. Each costs the bytes it reads or
// writes, from an allowance of a few times the DN's length shared by every
// normalizer that the DN's values call on; a DN that needs more, which
// takes values that fold into DNs within values that fold into DNs, level
// after level, is not normalized at all, so that no DN costs more than
// linear time and memory.
struct rereading_budget {
    std::size_t left = 0;
    bool spent = false;
};

class nested_dn_reader {
public:
    nested_dn_reader();
    ~nested_dn_reader();
    nested_dn_reader(const nested_dn_reader&) = delete;
    nested_dn_reader& operator=(const nested_dn_reader&) = delete;

    // Reads `dn`, which must be valid UTF-8 without a NUL byte; false when
    // it is no DN. Throws std::bad_alloc when memory runs out.
    bool read(std::string_view dn);
    // Sets `out` to the canonical form of the DN last read.
    void write(std::string& out);
    // Where the rereading is paid from; must be set before `read`.
    void use_budget(rereading_budget* budget) { budget_ = budget; }

private:
    static constexpr std::size_t none = escaped_text::none;

    enum class value_kind : unsigned char {
        escaped,   // a string, written with its syntax escaped
        hex,       // bytes, written as '#' and lower-case hex digits
        verbatim,  // a DN within, already written: "\(" DN "\)" and its bits
        nested,    // a DN within, as read: a record in dns_
    };
    struct ava_record {
        std::size_t type_begin = 0, type_end = 0;    // in pieces_
        std::size_t value_begin = 0, value_end = 0;  // in pieces_
        std::size_t bits_begin = 0, bits_end = 0;    // in pieces_: a nested DN's bit string
        std::size_t nested = none;                   // a nested DN's record
        std::size_t next = none;                     // the next AVA of its DN as written
        matching_rule rule = matching_rule::case_ignore;
        bool generalized_time = false;
        value_kind kind = value_kind::escaped;
        bool has_bits = false;
        bool ends_rdn = false;
    };
    struct dn_record {
        std::size_t first = none, last = none;  // AVAs as written
    };
    enum class state : unsigned char { start, ava, after_value };
    // One DN being read: the DN itself, or one within a value of the level
    // around it.
    struct level {
        std::size_t at, end;    // the next byte to read, one past its text
        std::size_t special;    // the first special at or after `at`
        std::size_t dn;         // its record
        std::size_t rdn_first;  // the first AVA of the RDN being read
        std::size_t rdn_after;  // the AVA written before that RDN, or none
        std::size_t log_mark, ava_mark, pieces_mark;  // to undo it, with `dn`
        state reading;
        // The value that the level within reads as a DN.
        std::size_t ava, value_begin, value_end;
        bool literal;           // written "\(" DN "\)", as this library writes one
    };
    enum class outcome : unsigned char { finished, failed, descended };
    struct value_walk {
        std::size_t end;         // where the value ends
        std::size_t resume_at;   // where the level goes on
        std::size_t before;      // the special before the value
        bool holds_nul;
    };

    void push_level(std::size_t begin, std::size_t end, std::size_t special);
    void undo_level(const level& l);
    outcome step(level& l);
    bool finish_value(bool read, std::size_t nested);
    void skip_spaces(level& l);
    void sync_special(level& l);
    bool end_of_value(level& l, bool& finished);
    std::size_t new_ava(level& l);
    std::string_view type_at(level& l, bool& dotted);
    bool read_type(level& l, ava_record& ava);
    outcome read_value(level& l, std::size_t ava);
    outcome read_nested_value(level& l, std::size_t ava, std::size_t begin, const value_walk& walk);
    outcome open_literal(level& l, std::size_t ava);
    bool read_bits_after_literal(level& l, ava_record& ava);
    bool read_hex(level& l, std::size_t ava);
    bool walk_unquoted(level& l, value_walk& walk);
    bool walk_quoted(level& l, value_walk& walk);
    bool undo_escape(std::size_t at, std::size_t& special, std::size_t& after, std::size_t end, value_walk& walk);
    void drop_backslash(std::size_t at, std::size_t operand, std::size_t& special);
    bool take_product(std::size_t escape_at, std::size_t product_at);
    bool check_products();
    void split_bits(std::size_t begin, std::size_t& end, ava_record& ava);
    std::string_view gather(std::size_t begin, std::size_t end);
    void append_value(std::string_view value, ava_record& ava);
    bool append_dn_string(std::string_view value, ava_record& ava);
    bool split_folded_bits(std::string& dn, std::string& uid);
    void append_verbatim(std::string_view dn, const std::string* uid, ava_record& ava);
    void append_folded(std::string_view value, ava_record& ava);
    void fall_back_to_string(ava_record& ava, std::size_t begin, std::size_t end);
    void check_folded_bits(std::size_t index);
    void end_rdn(level& l);
    int compare_avas(std::size_t a, std::size_t b) const;
    template <class Piece>
    void value_pieces(const ava_record& a, Piece&& piece) const;
    template <class Piece>
    void end_pieces(const ava_record& a, Piece&& piece) const;
    void write_dn(std::size_t dn, std::string& out);
    dn_normalizer& strings();
    bool pay(std::size_t bytes);

    escaped_text text_;
    std::string pieces_;  // canonical types, values and bit strings
    std::vector<ava_record> avas_;
    std::vector<dn_record> dns_;
    std::vector<level> levels_;
    std::string raw_;             // a value's bytes as its level reads them
    std::string folded_;          // a value folded as a string
    std::string decoded_;         // the string that a '#' hex value encodes
    std::string written_;         // a type or '#' hex digits as written, when not in one piece
    std::string inner_;           // a DN held in a string, normalized
    std::string products_;        // adjacent non-ASCII bytes that escapes made
    std::size_t last_product_ = none;
    std::vector<std::size_t> order_;
    struct write_frame {
        std::size_t ava, previous, around;  // the next AVA, the last written, the AVA around
    };
    std::vector<write_frame> frames_;
    class written_value;
    std::unique_ptr<dn_normalizer> strings_;  // for DNs held in strings
    rereading_budget* budget_ = nullptr;
};

}  // namespace aclstrip::dn
