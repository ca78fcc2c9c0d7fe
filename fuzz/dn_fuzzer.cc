// SPDX-License-Identifier: ISC
// Feeds any bytes to the DN library: it must never crash, normalizing a
// normalized DN must give it back, the one-pass shortcut must agree with the
// full parser, the same DN spelled otherwise must give the same answer, and
// the remembering test must answer as the plain one.
#include "dn/normalize.h"
#include "filter/is_explicit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace aclstrip;

// The canonical form spelled as an export might: letters in upper case, a
// blank after every separator. A backslash and the byte after it stay as
// they are, so escapes keep their meaning.
std::string respelled(std::string_view canonical)
{
    std::string text;
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        const char c = canonical[i];
        if (c == '\\' && i + 1 < canonical.size()) {
            text.push_back(c);
            text.push_back(canonical[++i]);
            continue;
        }
        text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        if (c == ',' || c == '+')
            text.push_back(' ');
    }
    return text;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    dn::dn_normalizer normalizer;
    std::string fast, full;
    const bool fast_ok = normalizer.normalize(input, fast);
    const bool full_ok = normalizer.normalize_without_shortcut(input, full);
    check(fast_ok == full_ok);
    if (fast_ok) {
        check(fast == full);
        check(dn::dn_normalize_esc(fast) == fast);
        check(dn::dn_normalize_esc(respelled(fast)) == fast);
    }

    // The first line as an entry DN, the rest as source DNs.
    const std::size_t newline = input.find('\n');
    const std::string_view entry = input.substr(0, newline);
    explicit_test remembering;
    std::string_view rest = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    for (int sources = 0; sources < 4; ++sources) {
        const std::size_t end = rest.find('\n');
        const std::string_view source = rest.substr(0, end);
        check(remembering.is_explicit(entry, source) == is_explicit(entry, source));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
