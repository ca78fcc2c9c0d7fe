// The LDIF line grammar: blank lines and the split of an attribute line.
#include "ldif/line.h"

#include <cstring>

namespace aclstrip {

bool is_blank_line(std::string_view line)
{
    for (char c : line) {
        if (c == '\n')
            return true;
        if (c != ' ' && c != '\t')
            return false;
    }
    return false;
}

std::optional<type_and_value> get_type_and_value(std::string_view line)
{
    const void* colon = std::memchr(line.data(), ':', line.size());
    if (colon == nullptr)
        return std::nullopt;
    const std::size_t type_length = static_cast<const char*>(colon) - line.data();
    type_and_value split{line.substr(0, type_length), std::nullopt};
    std::string_view rest = line.substr(type_length + 1);
    if (rest.empty())
        return split;
    // The reader ends a line at its first newline, so one can only be last.
    if (rest.back() == '\n')
        rest.remove_suffix(1);
    split.value = rest;
    return split;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}  // namespace aclstrip
