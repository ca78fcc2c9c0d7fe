// SPDX-License-Identifier: ISC
// Unicode work for attribute values: UTF-8 checks and case folding.
// This is the one file that speaks to ICU.
#include "dn/fold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/udata.h>
#include <unicode/utf8.h>

#include <climits>
#include <new>

namespace aclstrip::dn {
namespace {

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// ICU must not see a C++ exception pass through it, so a failed append is
// remembered here and thrown once ICU has returned.
class appending_sink final : public icu::ByteSink {
public:
    explicit appending_sink(std::string& out) : out_(out) {}

    void Append(const char* bytes, int32_t n) override
    {
        if (out_of_memory)
            return;
        try {
            out_.append(bytes, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    }

    bool out_of_memory = false;

private:
    std::string& out_;
};

void throw_if_failed(UErrorCode status)
{
    // The normalizer's data is built into the library and the input has been
    // checked, so the one failure that can happen is a failed allocation.
    if (U_FAILURE(status))
        throw std::bad_alloc();
}

// By default ICU looks for each piece of data as a file under $ICU_DATA
// before it looks in the data linked into it, so a file there could change
// which values match, and a damaged one could crash the run. Debian's ICU
// links all of its data in (libicudata), so no file is ever needed. (An ICU
// built with only a stub linked in would still look for its one archive,
// icudtNNl.dat, in the data directory; this setting does not stop that.)
bool use_only_linked_in_data()
{
    UErrorCode status = U_ZERO_ERROR;
    udata_setFileAccess(UDATA_NO_FILES, &status);
    return U_SUCCESS(status);
}

void nfkc_casefold(std::string_view value, std::string& out)
{
    // Set before ICU loads its first data, once.
    [[maybe_unused]] static const bool only_linked_in_data = use_only_linked_in_data();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCCasefoldInstance(status);
    throw_if_failed(status);
    appending_sink sink(out);
    normalizer->normalizeUTF8(0, icu::StringPiece(value.data(), static_cast<int32_t>(value.size())), sink,
                              nullptr, status);
    if (sink.out_of_memory)
        throw std::bad_alloc();
    throw_if_failed(status);
}

// Drops leading and trailing spaces of out[from..] and folds inner runs to one.
void squeeze_spaces(std::string& out, std::size_t from)
{
    std::size_t kept = from;
    bool pending_space = false;
    for (std::size_t i = from; i < out.size(); ++i) {
        const char c = out[i];
        if (c == ' ') {
            pending_space = kept > from;
            continue;
        }
        if (pending_space)
            out[kept++] = ' ';
        pending_space = false;
        out[kept++] = c;
    }
    out.resize(kept);
}

}  // namespace

bool is_valid_utf8(std::string_view text)
{
    if (is_ascii(text))
        return true;
    if (text.size() > INT32_MAX)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

void fold_value(std::string_view value, std::string& out)
{
    const std::size_t from = out.size();
    if (is_ascii(value)) {
        for (char c : value)
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
        nfkc_casefold(value, out);
    }
    squeeze_spaces(out, from);
}

void fold_value_with_icu(std::string_view value, std::string& out)
{
    const std::size_t from = out.size();
    nfkc_casefold(value, out);
    squeeze_spaces(out, from);
}

}  // namespace aclstrip::dn
