// SPDX-License-Identifier: ISC
// The stripping filter: its state for one run and the loop that runs it.
#pragma once

#include "filter/output_writer.h"
#include "filter/is_explicit.h"
#include "ldif/line_reader.h"

#include <cstdint>
#include <string>

namespace aclstrip {

// Where the run is in the file's shape. The version header and the local
// configuration entry can only come first; after them the run goes between
// entries and into them and out again.
enum class phase {
    start,            // nothing read yet: line 1 may be the version header
    after_header,     // line 1 was the version header: line 2 must be blank
    first_content,    // the first content line may open the local configuration entry
    in_local_entry,   // lines up to its closing blank line are left out
    between_entries,  // the next attribute line must be a dn line
    in_entry,         // an entry is open
};

// Which value the continuation lines in hand extend.
enum class folded_value { none, entry_dn, source_dn };
enum class source_kind { none, acl, owner };

struct filter_state {
    // Lines read so far; while a line is dealt with, its number from 1.
    std::uint64_t line_number = 0;
    enum phase phase = phase::start;
    // The open entry's dn value as cut after the colon, its continuation
    // lines appended. Meaningful only while an entry is open; the string is
    // reused from entry to entry.
    std::string entry_dn;
    // The open entry's latest aclsource and ownersource lines named the entry itself.
    bool acl_explicit = false;
    bool owner_explicit = false;
    // The latest attribute line was not written, so its continuation lines
    // are not either. It survives the closing blank line, so continuation
    // lines between entries follow the entry before.
    bool skip_continuation = false;
    // A long DN is folded over continuation lines, and the dn line and a
    // source line fold the same DN at different places, so DNs are compared
    // only once their continuation lines have been appended.
    folded_value folding = folded_value::none;
    // A line that arrives in pieces and extends a DN held anyway (the dn
    // line, or a continuation line of it) is written only once it is whole,
    // from the held DN: its bytes before the DN's part (the type and colon,
    // or the leading space) and where in the DN that part starts.
    bool line_held = false;
    std::string held_head;
    std::size_t held_from = 0;
    // A source line whose DN test waits for the end of its value.
    source_kind pending_source = source_kind::none;
    std::string source_dn;
    explicit_test source_test;
};

struct run_outcome {
    enum class kind { end_of_input, unfit, read_failure, write_failure, out_of_memory };
    kind what;
    // The line being dealt with when the run stopped.
    std::uint64_t line_number;
};

// Filters `input` into `output` until the input ends or the run has to stop,
// and says which. Everything written has been flushed when it returns.
run_outcome run_filter(line_reader& input, output_writer& output, filter_state& state);

}  // namespace aclstrip
