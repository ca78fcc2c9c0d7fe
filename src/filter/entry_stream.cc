// SPDX-License-Identifier: ISC
// The read loop: sorts each line into its kind, checks the shape of the
// export, leaves out the version header and the local configuration entry,
// and writes the rest.
#include "filter/acl_rules.h"
#include "filter/filter.h"
#include "ldif/line.h"

#include <new>

namespace aclstrip {
namespace {

enum class line_fit { fits, unfit };

line_fit check(bool fits) { return fits ? line_fit::fits : line_fit::unfit; }

// The header and the local entry are recognised by their whole line, newline
// included, so "dn: CN=LOCALHOST \n" or a carriage return makes another line.
bool is_version_header(std::string_view line) { return equals_ignoring_ascii_case(line, "version: 1\n"); }
bool opens_local_entry(std::string_view line) { return equals_ignoring_ascii_case(line, "dn: cn=localhost\n"); }

// `line` is the closing blank line, if any: when it is a newline alone it is
// written itself, so the output span it ends need not be broken.
line_fit close_entry(filter_state& state, std::string_view line, output_writer& output)
{
    if (state.phase != phase::in_entry)
        return line_fit::unfit;
    output.put(line == "\n" ? line : "\n");
    state.entry_dn.clear();
    state.phase = phase::between_entries;
    state.acl_explicit = false;
    state.owner_explicit = false;
    state.folding = folded_value::none;
    state.pending_source = source_kind::none;
    return line_fit::fits;
}

// A folded DN is joined for the DN test only. In a file whose lines end in
// a carriage return and a newline, the carriage return that ends a
// physical line is part of the line end, not of the DN, as LDIF readers
// and directory servers take it; the written bytes keep it.
void join_folded_value(std::string& value, std::string_view line)
{
    std::string_view folded = line.substr(1);
    if (!folded.empty() && folded.back() == '\n')
        folded.remove_suffix(1);
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    value.append(folded);
}

std::string& folded_dn(filter_state& state)
{
    return state.folding == folded_value::entry_dn ? state.entry_dn : state.source_dn;
}

// A line to be written that has no newline yet and whose value the DN in
// hand holds from `from` on: its first piece, or the input's last line.
// Written when it ends (write_held_line); a stop before that, for want of
// memory as the DN grows or a failed read, leaves none of it written.
void hold_line(filter_state& state, std::string_view head, std::size_t from)
{
    state.held_head.assign(head);
    state.held_from = from;
    state.line_held = true;
}

void write_held_line(filter_state& state, output_writer& output, bool newline)
{
    output.put(state.held_head);
    output.put(std::string_view(folded_dn(state)).substr(state.held_from));
    if (newline)
        output.put("\n");
    // The views point into strings that the next lines change.
    output.flush();
    state.line_held = false;
}

void take_continuation(filter_state& state, std::string_view line, output_writer& output)
{
    if (state.folding != folded_value::none) {
        std::string& dn = folded_dn(state);
        join_folded_value(dn, line);
        if (!state.skip_continuation && line.back() != '\n') {
            hold_line(state, line.substr(0, 1), dn.size() - (line.size() - 1));
            return;
        }
    }
    if (!state.skip_continuation)
        output.put(line);
}

line_fit open_entry(filter_state& state, std::string_view line, const type_and_value& split,
                    output_writer& output)
{
    if (!equals_ignoring_ascii_case(split.type, "dn") || !split.value)
        return line_fit::unfit;
    // Copied first: when memory runs out here, the run stops at this line,
    // which must then not be written.
    state.entry_dn.assign(*split.value);
    if (line.back() == '\n')
        output.put(line);
    else
        hold_line(state, line.substr(0, line.size() - split.value->size()), 0);
    state.phase = phase::in_entry;
    state.skip_continuation = false;
    state.folding = folded_value::entry_dn;
    state.source_test.new_entry();
    return line_fit::fits;
}

// An attribute line of an open entry, but its dn line. A line that the
// rules do not claim is written as read, and so are the continuation lines
// after it.
line_fit take_entry_attribute(filter_state& state, std::string_view line, std::size_t colon, output_writer& output)
{
    state.folding = folded_value::none;
    switch (apply_acl_rules(state, line, colon, output)) {
    case rule_verdict::claimed:
        return line_fit::fits;
    case rule_verdict::unfit:
        return line_fit::unfit;
    case rule_verdict::not_claimed:
        break;
    }
    output.put(line);
    state.skip_continuation = false;
    return line_fit::fits;
}

// A line between entries or inside one: the one place where such a line is
// decided, by its kind, in the grammar's order. Nearly every line of an
// export comes here, so it is kept inline and splits only a dn line.
[[gnu::always_inline]] inline line_fit take_content_line(filter_state& state, std::string_view line,
                                                         output_writer& output)
{
    if (line.front() == '#')
        return line_fit::unfit;
    if (is_blank_line(line))
        return close_entry(state, line, output);
    if (is_continuation_line(line)) {
        take_continuation(state, line, output);
        return line_fit::fits;
    }
    const std::size_t colon = line_reader::first_colon(line);
    if (colon == line_reader::no_colon)
        return line_fit::unfit;
    if (state.phase == phase::in_entry)
        return take_entry_attribute(state, line, colon, output);
    type_and_value split;
    get_type_and_value(line, colon, split);
    return open_entry(state, line, split, output);
}

// The file's start: the version header, the blank line after it and the
// local configuration entry, each tested once, where it may stand.
line_fit take_line(filter_state& state, std::string_view line, output_writer& output)
{
    switch (state.phase) {
    case phase::start:
        if (is_version_header(line)) {
            state.phase = phase::after_header;
            return line_fit::fits;
        }
        [[fallthrough]];
    case phase::first_content:
        state.phase = opens_local_entry(line) ? phase::in_local_entry : phase::between_entries;
        if (state.phase == phase::in_local_entry)
            return line_fit::fits;
        break;
    case phase::after_header:
        state.phase = phase::first_content;
        return check(is_blank_line(line));
    case phase::in_local_entry:
        if (is_blank_line(line))
            state.phase = phase::between_entries;
        return line_fit::fits;
    case phase::between_entries:
    case phase::in_entry:
        break;
    }
    return take_content_line(state, line, output);
}

// The later pieces of a line too long to hold go where its first piece
// went: joined to the DN that it holds or continues, and written or dropped
// with it. A line held whole is written with its last piece; any other is
// written piece by piece, each joined first, so that a stop for want of
// memory writes no more of it.
void take_more_of_line(filter_state& state, std::string_view piece, output_writer& output)
{
    if (state.phase == phase::in_local_entry)
        return;
    const bool ends = !piece.empty() && piece.back() == '\n';
    if (state.folding != folded_value::none)
        folded_dn(state).append(ends ? piece.substr(0, piece.size() - 1) : piece);
    if (state.line_held) {
        if (ends)
            write_held_line(state, output, true);
        return;
    }
    if (!state.skip_continuation)
        output.put(piece);
}

// Inside an entry most lines change nothing but the line count and are
// written as read. The reader finds a run of such lines in bulk: none is
// notable (so none is claimed, blank or a comment), each holds a colon or
// continues the line before, and a continuation line leads the run only
// when it would be written and extend no DN. The run then goes through the
// in-entry path as one line: what its first line decides, every line of it
// would decide.
void take_plain_lines(filter_state& state, line_reader& input, output_writer& output)
{
    if (state.phase != phase::in_entry || input.next_line_notable())
        return;
    const bool continuation_may_lead = !state.skip_continuation && state.folding == folded_value::none;
    std::uint64_t lines = 0;
    const std::string_view run = input.take_plain_lines(lines, continuation_may_lead);
    if (lines == 0)
        return;
    state.line_number += lines;
    take_content_line(state, run, output);
}

run_outcome run_lines(line_reader& input, output_writer& output, filter_state& state)
{
    using kind = run_outcome::kind;
    std::string_view line;
    for (;;) {
        if (output.failed())
            return {kind::write_failure, state.line_number};
        take_plain_lines(state, input, output);
        switch (input.next(line)) {
        case read_status::read_failure:
            return {kind::read_failure, state.line_number};
        case read_status::end_of_input:
            // The input's last line, without its newline, is whole.
            if (state.line_held)
                write_held_line(state, output, false);
            if (state.phase == phase::in_entry)
                close_entry(state, "\n", output);
            return {kind::end_of_input, state.line_number};
        case read_status::more_of_line:
            take_more_of_line(state, line, output);
            continue;
        case read_status::line:
            break;
        }
        ++state.line_number;
        if (take_line(state, line, output) == line_fit::unfit)
            return {kind::unfit, state.line_number};
    }
}

run_outcome run_guarded(line_reader& input, output_writer& output, filter_state& state)
{
    try {
        return run_lines(input, output, state);
    } catch (const std::bad_alloc&) {
        return {run_outcome::kind::out_of_memory, state.line_number};
    }
}

}  // namespace

run_outcome run_filter(line_reader& input, output_writer& output, filter_state& state)
{
    input.set_line_starts(claimed_line_starts);
    input.set_buffer_user(&output);
    run_outcome outcome = run_guarded(input, output, state);
    // The held lines are views into the reader's buffer: write them before
    // returning. Stops are told in the order of the output: everything
    // written came before the line that stopped the run, so a failed write,
    // now or earlier, is the run's first failure.
    // A sink that copies may run out of memory while it takes them; the
    // reader must then still be let go of the writer, which dies with the
    // caller's frame.
    bool flushed;
    try {
        flushed = output.flush();
    } catch (const std::bad_alloc&) {
        flushed = true;
        outcome = {run_outcome::kind::out_of_memory, state.line_number};
    }
    input.set_buffer_user(nullptr);
    if (!flushed)
        outcome.what = run_outcome::kind::write_failure;
    return outcome;
}

}  // namespace aclstrip
