// SPDX-License-Identifier: ISC
// The read loop: sorts each line into its kind, checks the shape of the
// export, leaves out the version header and the local configuration entry,
// and writes the rest.
#include "filter/acl_rules.h"
#include "filter/filter.h"
#include "ldif/line.h"

#include <new>
#include <optional>

namespace aclstrip {
namespace {

enum class line_fit { fits, unfit };

line_fit check(bool fits) { return fits ? line_fit::fits : line_fit::unfit; }

// The header and the local entry are recognised by their whole line, newline
// included, so "dn: CN=LOCALHOST \n" or a carriage return makes another line.
bool take_header_or_local_entry(filter_state& state, std::string_view line)
{
    if (state.line_number == 1 && equals_ignoring_ascii_case(line, "version: 1\n")) {
        state.expect_header_blank = true;
        return true;
    }
    if (state.first_entry_checked)
        return false;
    state.first_entry_checked = true;
    state.skipping_local_entry = equals_ignoring_ascii_case(line, "dn: cn=localhost\n");
    return state.skipping_local_entry;
}

// `line` is the closing blank line, if any: when it is a newline alone it is
// written itself, so the output span it ends need not be broken.
line_fit close_entry(filter_state& state, std::string_view line, output_writer& output)
{
    if (state.expect_dn)
        return line_fit::unfit;
    output.put(line == "\n" ? line : "\n");
    state.entry_dn.clear();
    state.expect_dn = true;
    state.acl_explicit = false;
    state.owner_explicit = false;
    state.folding = folded_value::none;
    state.pending_source = source_kind::none;
    return line_fit::fits;
}

void take_continuation(filter_state& state, std::string_view line, output_writer& output)
{
    if (state.folding != folded_value::none) {
        std::string_view folded = line.substr(1);
        if (!folded.empty() && folded.back() == '\n')
            folded.remove_suffix(1);
        (state.folding == folded_value::entry_dn ? state.entry_dn : state.source_dn).append(folded);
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
    output.put(line);
    state.expect_dn = false;
    state.skip_continuation = false;
    state.folding = folded_value::entry_dn;
    state.source_test.new_entry();
    return line_fit::fits;
}

// A line that the rules do not claim is written as read, and so are the
// continuation lines after it.
void write_unclaimed(filter_state& state, std::string_view line, output_writer& output)
{
    output.put(line);
    state.skip_continuation = false;
}

// An attribute line of an open entry, but its dn line.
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
    write_unclaimed(state, line, output);
    return line_fit::fits;
}

line_fit take_attribute_line(filter_state& state, std::string_view line, output_writer& output)
{
    const std::size_t colon = line_reader::first_colon(line);
    type_and_value split;
    if (!get_type_and_value(line, colon, split))
        return line_fit::unfit;
    if (state.expect_dn)
        return open_entry(state, line, split, output);
    return take_entry_attribute(state, line, colon, output);
}

// Nearly every line of an export is an attribute or continuation line of an
// open entry. Such a line is dealt with here at once, as the general steps
// below would deal with it: an open entry means no header, local entry or
// first-entry test is due. Empty when the line needs those steps.
std::optional<line_fit> take_common_line(filter_state& state, std::string_view line, output_writer& output)
{
    if (state.expect_dn)
        return std::nullopt;
    const char first = line.front();
    if (first == ' ') {
        if (is_blank_line(line))
            return std::nullopt;
        take_continuation(state, line, output);
        return line_fit::fits;
    }
    if (first == '#' || first == '\t' || first == '\n')
        return std::nullopt;
    const std::size_t colon = line_reader::first_colon(line);
    if (colon == line_reader::no_colon)
        return std::nullopt;
    return take_entry_attribute(state, line, colon, output);
}

line_fit take_line(filter_state& state, std::string_view line, output_writer& output)
{
    if (state.skipping_local_entry) {
        state.skipping_local_entry = !is_blank_line(line);
        return line_fit::fits;
    }
    if (line.front() == '#')
        return line_fit::unfit;
    if (state.expect_header_blank) {
        state.expect_header_blank = false;
        return check(is_blank_line(line));
    }
    if (take_header_or_local_entry(state, line))
        return line_fit::fits;
    if (is_blank_line(line))
        return close_entry(state, line, output);
    if (is_continuation_line(line)) {
        take_continuation(state, line, output);
        return line_fit::fits;
    }
    return take_attribute_line(state, line, output);
}

// Inside an entry, with nothing pending, most lines change nothing but the
// line count and are written as read: a run of them is found in bulk and
// written as one span. A run that starts with an attribute line may follow a
// dropped line or a dn line, since that line clears skip_continuation and
// ends the folding of the DN before it.
void take_plain_lines(filter_state& state, line_reader& input, output_writer& output)
{
    if (state.expect_dn || state.pending_source != source_kind::none || input.next_line_notable())
        return;
    const bool continuation_may_lead = state.folding == folded_value::none && !state.skip_continuation;
    std::uint64_t lines = 0;
    const std::string_view run = input.take_plain_lines(lines, continuation_may_lead);
    if (lines == 0)
        return;
    output.put(run);
    state.line_number += lines;
    state.folding = folded_value::none;
    if (run.front() != ' ')
        state.skip_continuation = false;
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
            if (!state.expect_dn)
                close_entry(state, "\n", output);
            return {kind::end_of_input, state.line_number};
        case read_status::line:
            break;
        }
        ++state.line_number;
        const std::optional<line_fit> common = take_common_line(state, line, output);
        if ((common ? *common : take_line(state, line, output)) == line_fit::unfit)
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
    input.set_buffer_user(&output);
    run_outcome outcome = run_guarded(input, output, state);
    // The held lines are views into the reader's buffer: write them before
    // returning. A failed write counts only when nothing else stopped the run.
    const bool flushed = output.flush();
    input.set_buffer_user(nullptr);
    if (outcome.what == run_outcome::kind::end_of_input && !flushed)
        outcome.what = run_outcome::kind::write_failure;
    return outcome;
}

}  // namespace aclstrip
