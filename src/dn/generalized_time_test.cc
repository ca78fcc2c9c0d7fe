// SPDX-License-Identifier: ISC
#include "dn/generalized_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace aclstrip::dn {
namespace {

using namespace std::string_view_literals;

// One row of the table: a Generalized Time value as written, and the instant that
// append_generalized_time should append for it.
struct time_case {
    // Passed unchanged, so leading and trailing blanks in a case are part of what is tested.
    std::string_view value;
    // Spelled exactly as the function writes it: UTC, every field present, no trailing zeros in
    // the fraction, and 'Z' last.
    std::optional<std::string_view> instant;  // absent: names no instant
};

// Each case maps one spelling either to its instant or to a refusal. For example,
// "20200101003000+0100" takes sixty minutes off 00:30 and lands on 2019-12-31 23:30.
TEST(append_generalized_time, writes_every_spelling_of_an_instant_alike)
{
    // The offset cases move the date across month, year and leap-day edges in both directions. The
    // refused cases cover a field past its limit, a missing zone and a shift beyond 0000 or 9999.
    const time_case cases[] = {
        {"20200102030000Z", "20200102030000Z"sv},
        {"202001020300Z", "20200102030000Z"sv},                  // seconds left out
        {"2020010203Z", "20200102030000Z"sv},                    // minutes too
        {"20200102030000.0Z", "20200102030000Z"sv},              // a fraction of nothing
        {"20200102030000.000Z", "20200102030000Z"sv},
        {"20200102030000,0Z", "20200102030000Z"sv},              // a comma for the point
        {"20200102030000.500Z", "20200102030000.5Z"sv},
        {"2020010203.5Z", "20200102030000.5Z"sv},                // as a server writes it
        {"202001020300,25Z", "20200102030000.25Z"sv},
        {"20200102040000+0100", "20200102030000Z"sv},            // an offset
        {"20200102040000+01", "20200102030000Z"sv},
        {"2020010203-01", "20200102040000Z"sv},
        {"20200102040000.5+0100", "20200102030000.5Z"sv},
        {"20200101003000+0100", "20191231233000Z"sv},            // into the year before
        {"20200229235959-0001", "20200301000059Z"sv},            // past a leap day
        {"20190228235900-0001", "20190301000000Z"sv},
        {"20200301000000+0001", "20200229235900Z"sv},
        {"20200102030000+1400", "20200101130000Z"sv},
        {"20200101230000-0400", "20200102030000Z"sv},
        {"20200102035960Z", "20200102035960Z"sv},                // a leap second
        {"00000101000000Z", "00000101000000Z"sv},
        {" 20200102030000Z  ", "20200102030000Z"sv},
        {"20200230000000Z", std::nullopt},                       // no 30th of February
        {"20190229000000Z", std::nullopt},
        {"20201301000000Z", std::nullopt},
        {"20200100000000Z", std::nullopt},
        {"20200132000000Z", std::nullopt},
        {"20200102240000Z", std::nullopt},
        {"20200102036000Z", std::nullopt},
        {"20200102030061Z", std::nullopt},
        {"20200102030000", std::nullopt},                        // no zone
        {"20200102030000z", "20200102030000Z"sv},               // as case folding leaves it
        {"20200102030000.Z", std::nullopt},
        {"20200102030000,Z", std::nullopt},
        {"20200102030000.5", std::nullopt},
        {"20200102030000+2400", std::nullopt},
        {"20200102030000+0160", std::nullopt},
        {"20200102030000+1", std::nullopt},
        {"20200102030000Z ", "20200102030000Z"sv},
        {"20200102030000ZZ", std::nullopt},
        {"202001020Z", std::nullopt},                            // a field cut short
        {"20200102030Z", std::nullopt},
        {"00000101000000+0100", std::nullopt},                   // before the year 0000
        {"99991231235959-2359", std::nullopt},                   // after 9999
        {"2020-01-02", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
    };
    for (const time_case& c : cases) {
        // Every case runs in this one test, so the trace names the value behind any failure.
        SCOPED_TRACE(std::string(c.value));
        // The prefix shows that the call appends rather than replaces, and that a refused value
        // appends nothing.
        std::string out = "kept:";
        const bool named = append_generalized_time(c.value, out);
        // A wrong acceptance stops the test here, before the text comparison can report a second,
        // confusing failure.
        ASSERT_EQ(named, c.instant.has_value());
        // On success, the prefix is followed by the exact instant; on refusal, the prefix stays
        // alone.
        EXPECT_EQ(out, c.instant ? "kept:" + std::string(*c.instant) : "kept:");
    }
}

}  // namespace
}  // namespace aclstrip::dn
