// SPDX-License-Identifier: ISC
// The levels of a DN and the DNs within its values, read over one text.
#include "dn/nested_dn_reader.h"

#include "dn/attribute_types.h"
#include "dn/ber_string.h"
#include "dn/dn_syntax.h"
#include "dn/generalized_time.h"
#include "dn/normalize.h"

#include <algorithm>

namespace aclstrip::dn {
namespace {

bool names_an_entry(matching_rule rule)
{
    return rule == matching_rule::distinguished_name || rule == matching_rule::name_and_optional_uid;
}

bool is_rdn_end(char c) { return c == ',' || c == ';' || c == '+'; }

}  // namespace

nested_dn_reader::nested_dn_reader() = default;
nested_dn_reader::~nested_dn_reader() = default;

dn_normalizer& nested_dn_reader::strings()
{
    if (!strings_)
        strings_ = std::make_unique<dn_normalizer>();
    strings_->share_budget(budget_);
    return *strings_;
}

bool nested_dn_reader::pay(std::size_t bytes)
{
    if (budget_->left < bytes) {
        budget_->spent = true;
        return false;
    }
    budget_->left -= bytes;
    return true;
}

// Each level is read until it ends or until a value of it is to be read as
// a DN; that value's level is then read, and when it ends the level around
// it goes on. A level that is no DN is undone, and the value it was is read
// as a string; the outermost level's answer is the answer.
bool nested_dn_reader::read(std::string_view dn)
{
    text_.assign(dn);
    pieces_.clear();
    avas_.clear();
    dns_.clear();
    levels_.clear();
    push_level(0, dn.size(), none);
    for (;;) {
        outcome result = step(levels_.back());
        while (result != outcome::descended) {
            if (levels_.size() == 1)
                return result == outcome::finished;
            const bool read_as_dn = result == outcome::finished;
            const std::size_t nested = levels_.back().dn;
            if (!read_as_dn)
                undo_level(levels_.back());
            levels_.pop_back();
            text_.keep_log(levels_.size() > 1);
            if (finish_value(read_as_dn, nested))
                break;
            result = outcome::failed;
        }
    }
}

void nested_dn_reader::push_level(std::size_t begin, std::size_t end, std::size_t special)
{
    // Every field set here, not zeroed first: this runs for every DN.
    level l;
    l.at = begin;
    l.end = end;
    l.special = special;
    l.dn = dns_.size();
    l.rdn_first = none;
    l.rdn_after = none;
    l.log_mark = text_.mark();
    l.ava_mark = avas_.size();
    l.pieces_mark = pieces_.size();
    l.reading = state::start;
    l.ava = l.value_begin = l.value_end = none;
    l.literal = false;
    levels_.push_back(l);
    dns_.push_back({none, none});
    text_.keep_log(levels_.size() > 1);
}

void nested_dn_reader::undo_level(const level& l)
{
    text_.undo_to(l.log_mark);
    avas_.resize(l.ava_mark);
    dns_.resize(l.dn);
    pieces_.resize(l.pieces_mark);
}

nested_dn_reader::outcome nested_dn_reader::step(level& l)
{
    for (;;) {
        skip_spaces(l);
        if (l.reading == state::start) {
            if (l.at == l.end)
                return outcome::finished;  // the empty DN
            l.reading = state::ava;
        }
        if (l.reading == state::after_value) {
            bool finished = false;
            if (!end_of_value(l, finished))
                return outcome::failed;
            if (finished)
                return outcome::finished;
            continue;
        }
        const std::size_t ava = new_ava(l);
        if (!read_type(l, avas_[ava]))
            return outcome::failed;
        skip_spaces(l);
        if (l.at == l.end || text_.byte(l.at) != '=')
            return outcome::failed;
        ++l.at;
        skip_spaces(l);
        const outcome result = read_value(l, ava);
        if (result != outcome::finished)
            return result;  // failed, or the value is read as a DN
        l.reading = state::after_value;
    }
}

// The helpers marked always_inline run for every value or every few bytes
// of every DN; left as calls, they made an accented DN a sixth slower to
// normalize than it was before DNs within values were read as levels
// (bench/dn_speed.sh).
[[gnu::always_inline]] inline void nested_dn_reader::skip_spaces(level& l)
{
    std::size_t at = l.at;
    const std::size_t end = l.end;
    for (;;) {
        at = text_.next_byte(at, end);
        if (at == end || text_.byte(at) != ' ')
            break;
        ++at;
    }
    l.at = at;
}

[[gnu::always_inline]] inline void nested_dn_reader::sync_special(level& l)
{
    while (text_.place(l.special) < l.at)
        l.special = text_.next(l.special);
}

// After a value: the end of the DN, or a separator and the next AVA.
[[gnu::always_inline]] inline bool nested_dn_reader::end_of_value(level& l, bool& finished)
{
    if (l.at == l.end) {
        end_rdn(l);
        finished = true;
        return true;
    }
    const char c = text_.byte(l.at);
    if (!is_rdn_end(c))
        return false;
    ++l.at;
    if (c != '+')
        end_rdn(l);
    l.reading = state::ava;
    return true;
}

[[gnu::always_inline]] inline std::size_t nested_dn_reader::new_ava(level& l)
{
    const std::size_t index = avas_.size();
    avas_.emplace_back();
    dn_record& dn = dns_[l.dn];
    if (dn.last == none)
        dn.first = index;
    else
        avas_[dn.last].next = index;
    dn.last = index;
    if (l.rdn_first == none)
        l.rdn_first = index;
    return index;
}

// The type at `at` as written, and whether it holds a '.'.
std::string_view nested_dn_reader::type_at(level& l, bool& dotted)
{
    const auto is_type_byte = [&dotted](char c) {
        dotted = dotted || c == '.';
        return is_keychar(c) || c == '.';
    };
    // A type is nearly always whole: one run of bytes with none gone.
    const std::size_t begin = l.at;
    while (l.at < l.end && is_type_byte(text_.byte(l.at)) && !text_.is_gone(l.at))
        ++l.at;
    if (l.at == l.end || !text_.is_gone(l.at))
        return text_.bytes(begin, l.at);
    written_.assign(text_.bytes(begin, l.at));
    for (;;) {
        l.at = text_.next_byte(l.at, l.end);
        if (l.at == l.end || !is_type_byte(text_.byte(l.at)))
            return written_;
        written_.push_back(text_.byte(l.at++));
    }
}

// Appends the canonical name of the type at `at`: a known type's first
// name, a numeric OID as written, or any other name in lower case; and
// notes the type's matching rule.
bool nested_dn_reader::read_type(level& l, ava_record& ava)
{
    bool dotted = false;
    const std::string_view type = type_at(l, dotted);
    ava.type_begin = pieces_.size();
    if (type.empty())
        return false;
    const std::string_view prefix = type.substr(0, 4);
    if (is_alpha(type[0]) && !((prefix == "OID." || prefix == "oid.") && type.size() > 4 && is_digit(type[4]))) {
        if (dotted)
            return false;
        for (char c : type)
            pieces_.push_back(to_lower(c));
    } else {
        const std::string_view oid = is_alpha(type[0]) ? type.substr(4) : type;
        if (!is_numeric_oid(oid))
            return false;
        pieces_.append(oid);
    }
    const type_alias* alias = find_rewritten_type(std::string_view(pieces_).substr(ava.type_begin));
    if (alias != nullptr && alias->canonical != std::string_view(pieces_).substr(ava.type_begin))
        pieces_.replace(ava.type_begin, std::string::npos, alias->canonical);
    ava.type_end = pieces_.size();
    ava.rule = alias != nullptr ? alias->rule : matching_rule::case_ignore;
    ava.generalized_time = alias != nullptr && alias->generalized_time;
    return true;
}

// Reads the value at `at`: a '#' hex value, a DN written as this library
// writes one, or a string, quoted or not; a string of a type whose values
// name entries is then read as a DN by a level of its own.
nested_dn_reader::outcome nested_dn_reader::read_value(level& l, std::size_t ava)
{
    const bool at_end = l.at == l.end;
    if (!at_end && text_.byte(l.at) == '#')
        return read_hex(l, ava) ? outcome::finished : outcome::failed;
    const bool nests = names_an_entry(avas_[ava].rule) && !avas_[ava].generalized_time;
    if (nests && !text_.is_listed()) {
        text_.list_from(l.at);
        l.special = text_.first_special();
    }
    if (text_.is_listed()) {
        sync_special(l);
        if (!at_end && text_.place(l.special) == l.at && text_.closing(l.special) != none)
            return nests ? open_literal(l, ava) : outcome::failed;
    }
    value_walk walk{};
    const bool quoted = !at_end && text_.byte(l.at) == '"';
    const std::size_t begin = quoted ? l.at + 1 : l.at;
    if (!(quoted ? walk_quoted(l, walk) : walk_unquoted(l, walk)))
        return outcome::failed;
    if (nests)
        return read_nested_value(l, ava, begin, walk);
    const std::string_view value = gather(begin, walk.end);
    if (!is_valid_utf8(value))
        return outcome::failed;
    append_value(value, avas_[ava]);
    l.at = walk.resume_at;
    return outcome::finished;
}

// A value that may hold a DN is read by a level of its own, unless an
// escape made a NUL byte in it, which no DN holds.
nested_dn_reader::outcome nested_dn_reader::read_nested_value(level& l, std::size_t ava, std::size_t begin,
                                                              const value_walk& walk)
{
    ava_record& a = avas_[ava];
    std::size_t name_end = walk.end;
    if (a.rule == matching_rule::name_and_optional_uid)
        split_bits(begin, name_end, a);
    l.ava = ava;
    l.value_begin = begin;
    l.value_end = walk.end;
    l.literal = false;
    l.at = walk.resume_at;
    l.reading = state::after_value;
    if (walk.holds_nul) {
        fall_back_to_string(a, begin, walk.end);
        return outcome::finished;
    }
    push_level(begin, name_end, text_.next(walk.before));
    return outcome::descended;
}

// A value "\(" DN "\)" of a type whose values name entries is a DN
// within as this library writes it; the DN is read as written, its
// escapes its own.
nested_dn_reader::outcome nested_dn_reader::open_literal(level& l, std::size_t ava)
{
    const std::size_t opening = l.special;
    const std::size_t closing = text_.closing(opening);
    l.ava = ava;
    l.literal = true;
    l.at = text_.place(closing) + 2;
    l.reading = state::after_value;
    l.special = closing;
    push_level(text_.place(opening) + 2, text_.place(closing), text_.next(opening));
    return outcome::descended;
}

// The level within has ended: its DN is the value, or, when it held none,
// the value is read as a string. False when the level around fails too.
bool nested_dn_reader::finish_value(bool read, std::size_t nested)
{
    level& l = levels_.back();
    ava_record& ava = avas_[l.ava];
    if (l.literal) {
        if (!read)
            return false;
        ava.kind = value_kind::nested;
        ava.nested = nested;
        return read_bits_after_literal(l, ava);
    }
    if (!read) {
        fall_back_to_string(ava, l.value_begin, l.value_end);
        return true;
    }
    ava.kind = value_kind::nested;
    ava.nested = nested;
    if (ava.rule == matching_rule::name_and_optional_uid && !ava.has_bits)
        check_folded_bits(l.ava);
    return true;
}

// After "\)" a Name And Optional UID value may have its bit string.
bool nested_dn_reader::read_bits_after_literal(level& l, ava_record& ava)
{
    if (ava.rule != matching_rule::name_and_optional_uid || l.at == l.end || text_.byte(l.at) != '#')
        return true;
    std::size_t at = l.at + 1;
    if (at == l.end || text_.byte(at) != '\'')
        return false;
    ava.bits_begin = pieces_.size();
    for (++at; at < l.end && (text_.byte(at) == '0' || text_.byte(at) == '1'); ++at)
        pieces_.push_back(text_.byte(at));
    ava.bits_end = pieces_.size();
    if (at + 1 >= l.end || text_.byte(at) != '\'' || to_lower(text_.byte(at + 1)) != 'b')
        return false;
    ava.has_bits = true;
    l.at = at + 2;
    return true;
}

bool nested_dn_reader::read_hex(level& l, std::size_t ava)
{
    written_.clear();
    for (++l.at;; ++l.at) {
        l.at = text_.next_byte(l.at, l.end);
        if (l.at == l.end || !is_hex_digit(text_.byte(l.at)))
            break;
        written_.push_back(text_.byte(l.at));
    }
    if (written_.empty() || written_.size() % 2 != 0)
        return false;
    raw_.clear();
    for (std::size_t i = 0; i < written_.size(); i += 2)
        raw_.push_back(static_cast<char>(hex_value(written_[i]) * 16 + hex_value(written_[i + 1])));
    decoded_.clear();
    ava_record& a = avas_[ava];
    if (decode_ber_string(raw_, decoded_)) {
        append_value(decoded_, a);
        return true;
    }
    a.kind = value_kind::hex;
    a.value_begin = pieces_.size();
    for (char c : written_)
        pieces_.push_back(to_lower(c));
    a.value_end = pieces_.size();
    return true;
}

// An unquoted value runs to the first ',', ';' or '+' that no backslash
// escapes, or to the end of the level's text; its escapes are undone on
// the way, and only the specials are looked at.
[[gnu::always_inline]] inline bool nested_dn_reader::walk_unquoted(level& l, value_walk& walk)
{
    const bool listed = text_.is_listed();
    std::size_t special = l.special;
    walk.before = listed ? text_.previous(special) : none;
    products_.clear();
    last_product_ = none;
    std::size_t at = l.at;  // where to look on, when the specials are not listed
    std::size_t stop;
    for (;;) {
        stop = listed ? text_.place(special) : text_.next_special_byte(at, l.end);
        if (stop >= l.end || is_rdn_end(text_.byte(stop)))
            break;
        if (!undo_escape(stop, special, at, l.end, walk))
            return false;
    }
    if (!check_products())
        return false;
    walk.end = std::min(stop, l.end);
    walk.resume_at = walk.end;
    l.special = special;
    return true;
}

// A quoted value runs to the next '"' that no backslash quotes; within it
// a backslash stands before the byte it quotes, whatever that is.
bool nested_dn_reader::walk_quoted(level& l, value_walk& walk)
{
    const bool listed = text_.is_listed();
    std::size_t special = l.special;  // the opening quote is no special
    walk.before = listed ? text_.previous(special) : none;
    std::size_t at = l.at + 1;
    std::size_t stop;
    for (;;) {
        if (listed) {
            const std::size_t quote = text_.next_quote(at);
            while (text_.place(special) < quote && text_.byte(text_.place(special)) != '\\')
                special = text_.next(special);  // ',', ';' and '+' are bytes of the value
            stop = std::min(quote, text_.place(special));
        } else {
            stop = text_.next_quote_or_backslash(at, l.end);
        }
        if (stop >= l.end)
            return false;
        if (text_.byte(stop) == '"')
            break;
        const std::size_t quoted = text_.next_byte(stop + 1, l.end);
        if (quoted == l.end)
            return false;
        drop_backslash(stop, quoted, special);
        at = quoted + 1;
    }
    walk.end = stop;
    walk.resume_at = stop + 1;
    l.special = special;
    return true;
}

// Undoes the escape at `at`: two hex digits, or a byte that may be escaped.
// The byte it stands for takes the place of its last byte and is part of
// this value whatever it is: `special` and `after` move past it.
bool nested_dn_reader::undo_escape(std::size_t at, std::size_t& special, std::size_t& after, std::size_t end,
                                   value_walk& walk)
{
    const bool listed = text_.is_listed();
    const std::size_t first = text_.next_byte(at + 1, end);
    if (first == end)
        return false;
    const std::size_t second = is_hex_digit(text_.byte(first)) ? text_.next_byte(first + 1, end) : end;
    if (second < end && is_hex_digit(text_.byte(second))) {
        const char c = static_cast<char>(hex_value(text_.byte(first)) * 16 + hex_value(text_.byte(second)));
        text_.take_out(at);
        text_.take_out(first);
        text_.replace(second, c);
        walk.holds_nul = walk.holds_nul || c == '\0';
        if (listed && escaped_text::is_special(c)) {
            text_.move(special, second);
            special = text_.next(special);
        } else if (listed) {
            const std::size_t next = text_.next(special);
            text_.remove(special);
            special = next;
        }
        after = second + 1;
        return take_product(at, second);
    }
    if (!is_escapable(text_.byte(first)))
        return false;
    drop_backslash(at, first, special);
    after = first + 1;
    return take_product(at, first);
}

// Takes out the backslash at `at`; the byte at `operand` stays, a byte of
// the value whatever it is, and `special` moves past both.
void nested_dn_reader::drop_backslash(std::size_t at, std::size_t operand, std::size_t& special)
{
    text_.take_out(at);
    if (!text_.is_listed())
        return;
    const std::size_t after = text_.next(special);
    text_.remove(special);
    special = escaped_text::is_special(text_.byte(operand)) ? text_.next(after) : after;
}

// The value as its level reads it is UTF-8 when the text around it is and
// every run of non-ASCII bytes that escapes made side by side is UTF-8 by
// itself: the text's own characters stay whole, as no escape falls within
// one, and no byte made by an escape can finish or start one of them.
bool nested_dn_reader::take_product(std::size_t escape_at, std::size_t product_at)
{
    const bool adjacent = last_product_ != none && text_.next_byte(last_product_ + 1, escape_at) == escape_at;
    if (!adjacent && !check_products())
        return false;
    if (static_cast<unsigned char>(text_.byte(product_at)) < 0x80) {
        if (!check_products())
            return false;
        last_product_ = none;
        return true;
    }
    products_.push_back(text_.byte(product_at));
    last_product_ = product_at;
    return true;
}

[[gnu::always_inline]] inline bool nested_dn_reader::check_products()
{
    if (products_.empty())
        return true;
    const bool valid = is_valid_utf8(products_);
    products_.clear();
    return valid;
}

// A Name And Optional UID value that ends in '#' and a bit string, the '#'
// escaped by no backslash, has its DN end before the '#'; the bits are kept.
void nested_dn_reader::split_bits(std::size_t begin, std::size_t& end, ava_record& ava)
{
    std::size_t at = text_.byte_before(end, begin);
    if (at == none || to_lower(text_.byte(at)) != 'b')
        return;
    at = text_.byte_before(at, begin);
    if (at == none || text_.byte(at) != '\'')
        return;
    const std::size_t bits_end = at;
    at = text_.byte_before(at, begin);
    while (at != none && (text_.byte(at) == '0' || text_.byte(at) == '1'))
        at = text_.byte_before(at, begin);
    if (at == none || text_.byte(at) != '\'')
        return;
    const std::size_t bits_begin = at + 1;
    const std::size_t sharp = text_.byte_before(at, begin);
    if (sharp == none || text_.byte(sharp) != '#')
        return;
    std::size_t backslashes = 0;
    for (std::size_t b = text_.byte_before(sharp, begin); b != none && text_.byte(b) == '\\';
         b = text_.byte_before(b, begin))
        ++backslashes;
    if (backslashes % 2 != 0)
        return;
    ava.bits_begin = pieces_.size();
    for (std::size_t b = text_.next_byte(bits_begin, bits_end); b < bits_end; b = text_.next_byte(b + 1, bits_end))
        pieces_.push_back(text_.byte(b));
    ava.bits_end = pieces_.size();
    ava.has_bits = true;
    end = sharp;
}

[[gnu::always_inline]] inline std::string_view nested_dn_reader::gather(std::size_t begin, std::size_t end)
{
    const std::size_t gone = text_.next_gone(begin, end);
    if (gone == end)
        return text_.bytes(begin, end);
    raw_.assign(text_.bytes(begin, gone));
    for (std::size_t at = gone; at < end; ++at)
        if (!text_.is_gone(at))
            raw_.push_back(text_.byte(at));
    return raw_;
}

// A string value: an instant for a type of Generalized Time, a DN for one
// whose values name entries when it is one or folds into one, and else the
// string prepared and folded by its type's rule.
[[gnu::always_inline]] inline void nested_dn_reader::append_value(std::string_view value, ava_record& ava)
{
    ava.kind = value_kind::escaped;
    ava.value_begin = pieces_.size();
    // An instant is read from the folded value, so that values that fold
    // alike (a fullwidth digit, a soft hyphen) still compare alike.
    if (ava.generalized_time) {
        folded_.clear();
        fold_value(value, folded_, ava.rule);
        if (!append_generalized_time(folded_, pieces_))
            pieces_.append(folded_);
    } else if (!names_an_entry(ava.rule)) {
        fold_value(value, pieces_, ava.rule);
    } else if (!append_dn_string(value, ava)) {
        append_folded(value, ava);
    }
    ava.value_end = pieces_.size();
}

// A value of a type that names entries, which holds no DN as it stands:
// folded, it may hold one, and is then read again; else it is a string.
void nested_dn_reader::append_folded(std::string_view value, ava_record& ava)
{
    folded_.clear();
    fold_value(value, folded_, ava.rule);
    if (folded_ == value || !pay(folded_.size()) || !append_dn_string(folded_, ava)) {
        ava.kind = value_kind::escaped;
        ava.value_begin = pieces_.size();
        pieces_.append(folded_);
        ava.value_end = pieces_.size();
    }
}

// A DN held in a string (a '#' hex value, or a value folded first) is
// normalized by a normalizer of its own. Appends it as written within a
// DN, with its bit string, and returns true; or false, with nothing
// appended, when the value holds no DN.
bool nested_dn_reader::append_dn_string(std::string_view value, ava_record& ava)
{
    std::string_view name = value;
    std::string_view bits;
    const bool naou = ava.rule == matching_rule::name_and_optional_uid;
    bool has_uid = naou && split_unique_identifier(value, name, bits);
    std::string uid(bits);
    if (!strings().normalize_dn(name, inner_))
        return false;
    if (naou && !has_uid)
        has_uid = split_folded_bits(inner_, uid);
    append_verbatim(inner_, has_uid ? &uid : nullptr, ava);
    return true;
}

// A normalized DN that ends in a bit string only once it is folded (a blank
// or a fullwidth letter after it, say, or a '#' that the DN escapes) has it
// taken off, so that its form reads the same when it is normalized again.
// That leans to "equal": the server would read such a value as a DN alone.
bool nested_dn_reader::split_folded_bits(std::string& dn, std::string& uid)
{
    std::string_view name;
    std::string_view bits;
    if (!split_unique_identifier(dn, name, bits))
        return false;
    std::string renormalized;
    if (!strings().normalize_dn(name, renormalized))
        return false;
    uid.assign(bits);
    dn.swap(renormalized);
    return true;
}

void nested_dn_reader::append_verbatim(std::string_view dn, const std::string* uid, ava_record& ava)
{
    ava.kind = value_kind::verbatim;
    ava.has_bits = uid != nullptr;
    ava.value_begin = pieces_.size();
    pieces_.append("\\(");
    pieces_.append(dn);
    pieces_.append("\\)");
    if (uid != nullptr) {
        pieces_.append("#'");
        pieces_.append(*uid);
        pieces_.append("'B");
    }
    ava.value_end = pieces_.size();
}

// A value of a type that names entries whose level held no DN.
void nested_dn_reader::fall_back_to_string(ava_record& ava, std::size_t begin, std::size_t end)
{
    ava.has_bits = false;
    append_folded(gather(begin, end), ava);
}

// A nested DN read from the text whose written form ends in a bit string:
// as split_folded_bits, written out first. Only a last value that ends in
// 'b' or 'B' can give one, so most DNs are not written for it.
void nested_dn_reader::check_folded_bits(std::size_t index)
{
    const std::size_t last = dns_[avas_[index].nested].last;
    if (last == none)
        return;
    const ava_record& tail = avas_[last];
    const bool value_ends_in_b = tail.value_end > tail.value_begin && to_lower(pieces_[tail.value_end - 1]) == 'b';
    const bool could_end_in_bits = tail.kind == value_kind::nested ? tail.has_bits
                                   : tail.kind == value_kind::hex  ? false
                                                                   : value_ends_in_b;
    if (!could_end_in_bits)
        return;
    std::string dn;
    write_dn(avas_[index].nested, dn);
    std::string uid;
    if (pay(dn.size()) && split_folded_bits(dn, uid))
        append_verbatim(dn, &uid, avas_[index]);
}

// The AVAs of one RDN are a set: order and repeats do not count. They are
// put in the order of their written forms, compared as they are written
// and not written out, so that no DN within is copied for it.
void nested_dn_reader::end_rdn(level& l)
{
    dn_record& dn = dns_[l.dn];
    avas_[dn.last].ends_rdn = true;
    if (l.rdn_first != dn.last) {
        order_.clear();
        for (std::size_t a = l.rdn_first; a != none; a = avas_[a].next)
            order_.push_back(a);
        std::sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) { return compare_avas(a, b) < 0; });
        order_.erase(std::unique(order_.begin(), order_.end(),
                                 [this](std::size_t a, std::size_t b) { return compare_avas(a, b) == 0; }),
                     order_.end());
        for (std::size_t i = 0; i < order_.size(); ++i) {
            avas_[order_[i]].ends_rdn = i + 1 == order_.size();
            avas_[order_[i]].next = i + 1 < order_.size() ? order_[i + 1] : none;
        }
        if (l.rdn_after == none)
            dn.first = order_.front();
        else
            avas_[l.rdn_after].next = order_.front();
        dn.last = order_.back();
    }
    l.rdn_after = dn.last;
    l.rdn_first = none;
}

// Hands `piece` the pieces that write a value: the text, and whether it is
// to be escaped. A nested DN gives "\\(" alone; its AVAs are the caller's
// to write, then end_pieces.
template <class Piece>
void nested_dn_reader::value_pieces(const ava_record& a, Piece&& piece) const
{
    const std::string_view value = std::string_view(pieces_).substr(a.value_begin, a.value_end - a.value_begin);
    if (a.kind == value_kind::escaped) {
        piece(value, true);
    } else if (a.kind == value_kind::hex) {
        piece("#", false);
        piece(value, false);
    } else if (a.kind == value_kind::verbatim) {
        piece(value, false);
    } else {
        piece("\\(", false);
    }
}

// The pieces after the AVAs of the DN nested in `a`'s value.
template <class Piece>
void nested_dn_reader::end_pieces(const ava_record& a, Piece&& piece) const
{
    piece("\\)", false);
    if (a.has_bits) {
        piece("#'", false);
        piece(std::string_view(pieces_).substr(a.bits_begin, a.bits_end - a.bits_begin), false);
        piece("'B", false);
    }
}

// The bytes that write_dn writes for one AVA's value, a piece at a time.
class nested_dn_reader::written_value {
public:
    written_value(const nested_dn_reader& reader, std::size_t ava) : reader_(reader) { queue_value(ava); }

    // The next piece, or an empty one at the end.
    std::string_view next()
    {
        for (;;) {
            while (queue_.empty() && !frames_.empty())
                advance();
            if (queue_.empty())
                return {};
            const std::string_view piece = queue_.front();
            queue_.erase(queue_.begin());
            if (!piece.empty())
                return piece;
        }
    }

private:
    std::string_view stored(std::size_t begin, std::size_t end) const
    {
        return std::string_view(reader_.pieces_).substr(begin, end - begin);
    }

    void queue_value(std::size_t index)
    {
        const ava_record& a = reader_.avas_[index];
        reader_.value_pieces(a, [this](std::string_view piece, bool escape) {
            if (escape) {
                escaped_.clear();
                write_escaped(piece, escaped_);
                piece = escaped_;
            }
            queue_.push_back(piece);
        });
        if (a.kind == value_kind::nested)
            frames_.push_back({reader_.dns_[a.nested].first, none, index});
    }

    // Queues the next AVA of the innermost DN being written, or its end.
    void advance()
    {
        write_frame& f = frames_.back();
        if (f.ava == none) {
            const ava_record& around = reader_.avas_[f.around];
            frames_.pop_back();
            reader_.end_pieces(around, [this](std::string_view piece, bool) { queue_.push_back(piece); });
            return;
        }
        const std::size_t index = f.ava;
        const ava_record& a = reader_.avas_[index];
        if (f.previous != none)
            queue_.push_back(reader_.avas_[f.previous].ends_rdn ? "," : "+");
        f.previous = index;
        f.ava = a.next;
        queue_.insert(queue_.end(), {stored(a.type_begin, a.type_end), "="});
        queue_value(index);
    }

    const nested_dn_reader& reader_;
    std::vector<write_frame> frames_;
    std::vector<std::string_view> queue_;
    std::string escaped_;  // the one escaped value queued at a time
};

// Orders two AVAs by their written forms: type, then value.
int nested_dn_reader::compare_avas(std::size_t a, std::size_t b) const
{
    const std::string_view all = pieces_;
    const ava_record& x = avas_[a];
    const ava_record& y = avas_[b];
    const int types = all.substr(x.type_begin, x.type_end - x.type_begin)
                          .compare(all.substr(y.type_begin, y.type_end - y.type_begin));
    if (types != 0)
        return types;
    written_value left(*this, a);
    written_value right(*this, b);
    std::string_view l, r;
    for (;;) {
        if (l.empty())
            l = left.next();
        if (r.empty())
            r = right.next();
        if (l.empty() || r.empty())
            return l.empty() ? (r.empty() ? 0 : -1) : 1;
        const std::size_t common = std::min(l.size(), r.size());
        const int bytes = l.substr(0, common).compare(r.substr(0, common));
        if (bytes != 0)
            return bytes;
        l.remove_prefix(common);
        r.remove_prefix(common);
    }
}

void nested_dn_reader::write(std::string& out)
{
    out.clear();
    write_dn(0, out);
}

// Writes a DN and the DNs nested in it, outermost first; a stack of its
// own rather than recursion, however deep they nest.
void nested_dn_reader::write_dn(std::size_t dn, std::string& out)
{
    const auto append = [&out](std::string_view piece, bool escape) {
        if (escape)
            write_escaped(piece, out);
        else
            out.append(piece);
    };
    std::vector<write_frame>& frames = frames_;
    frames.assign(1, {dns_[dn].first, none, none});
    const std::string_view all = pieces_;
    while (!frames.empty()) {
        write_frame& f = frames.back();
        if (f.ava == none) {
            const std::size_t around = f.around;
            frames.pop_back();
            if (around != none)
                end_pieces(avas_[around], append);
            continue;
        }
        const std::size_t index = f.ava;
        const ava_record& a = avas_[index];
        if (f.previous != none)
            out.push_back(avas_[f.previous].ends_rdn ? ',' : '+');
        f.previous = index;
        f.ava = a.next;
        out.append(all.substr(a.type_begin, a.type_end - a.type_begin));
        out.push_back('=');
        value_pieces(a, append);
        if (a.kind == value_kind::nested)
            frames.push_back({dns_[a.nested].first, none, index});
    }
}

}  // namespace aclstrip::dn
