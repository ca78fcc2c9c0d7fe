// SPDX-License-Identifier: ISC
// Whether this processor (and its operating system) runs the instructions
// that a compiler target feature allows. The x86 bits are those of the
// CPUID instruction as Intel and AMD document it, read directly, since the
// compilers' __builtin_cpu_supports does not know every name (Clang 14
// lacks f16c); elsewhere the kernel's hardware capability words tell.
#include "simd/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__linux__) && (defined(__aarch64__) || defined(__arm__))
#include <asm/hwcap.h>
#include <sys/auxv.h>
#elif defined(__linux__) && defined(__powerpc64__)
#include <asm/cputable.h>
#include <sys/auxv.h>
#endif

namespace aclstrip {
namespace {

#if defined(__x86_64__) || defined(__i386__)

enum class cpuid_register { eax, ebx, ecx, edx };

// What the operating system must save on a context switch for the feature's
// registers to be usable: the YMM halves for AVX, also the mask and ZMM
// registers for AVX-512 (XCR0 bits 1-2 and 5-7).
enum class os_state { none, avx, avx512 };

struct x86_feature {
    std::string_view name;
    unsigned leaf;
    unsigned subleaf;
    cpuid_register reg;
    unsigned bit;
    os_state state;
};

constexpr x86_feature x86_features[] = {
    {"sse2", 1, 0, cpuid_register::edx, 26, os_state::none},
    {"sse3", 1, 0, cpuid_register::ecx, 0, os_state::none},
    {"pclmul", 1, 0, cpuid_register::ecx, 1, os_state::none},
    {"ssse3", 1, 0, cpuid_register::ecx, 9, os_state::none},
    {"fma", 1, 0, cpuid_register::ecx, 12, os_state::avx},
    {"sse4.1", 1, 0, cpuid_register::ecx, 19, os_state::none},
    {"sse4.2", 1, 0, cpuid_register::ecx, 20, os_state::none},
    {"popcnt", 1, 0, cpuid_register::ecx, 23, os_state::none},
    {"aes", 1, 0, cpuid_register::ecx, 25, os_state::none},
    {"avx", 1, 0, cpuid_register::ecx, 28, os_state::avx},
    {"f16c", 1, 0, cpuid_register::ecx, 29, os_state::avx},
    {"bmi", 7, 0, cpuid_register::ebx, 3, os_state::none},
    {"avx2", 7, 0, cpuid_register::ebx, 5, os_state::avx},
    {"bmi2", 7, 0, cpuid_register::ebx, 8, os_state::none},
    {"avx512f", 7, 0, cpuid_register::ebx, 16, os_state::avx512},
    {"avx512dq", 7, 0, cpuid_register::ebx, 17, os_state::avx512},
    {"avx512bw", 7, 0, cpuid_register::ebx, 30, os_state::avx512},
    {"avx512vl", 7, 0, cpuid_register::ebx, 31, os_state::avx512},
    {"avx512vbmi", 7, 0, cpuid_register::ecx, 1, os_state::avx512},
    {"avx512vbmi2", 7, 0, cpuid_register::ecx, 6, os_state::avx512},
    {"vaes", 7, 0, cpuid_register::ecx, 9, os_state::avx},
    {"vpclmulqdq", 7, 0, cpuid_register::ecx, 10, os_state::avx},
    {"avx512bitalg", 7, 0, cpuid_register::ecx, 12, os_state::avx512},
    {"avx512vpopcntdq", 7, 0, cpuid_register::ecx, 14, os_state::avx512},
    {"avxvnni", 7, 1, cpuid_register::eax, 4, os_state::avx},
};

std::uint32_t cpuid_word(unsigned leaf, unsigned subleaf, cpuid_register reg)
{
    unsigned words[4] = {};
    if (__get_cpuid_count(leaf, subleaf, &words[0], &words[1], &words[2], &words[3]) == 0)
        return 0;
    return words[static_cast<int>(reg)];
}

bool os_saves(os_state state)
{
    if (state == os_state::none)
        return true;
    constexpr unsigned osxsave_bit = 27;
    if ((cpuid_word(1, 0, cpuid_register::ecx) >> osxsave_bit & 1) == 0)
        return false;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const std::uint32_t wanted = state == os_state::avx ? 0x06 : 0xE6;
    return (low & wanted) == wanted;
}

std::optional<bool> has_feature(std::string_view name)
{
    for (const x86_feature& feature : x86_features)
        if (feature.name == name)
            return (cpuid_word(feature.leaf, feature.subleaf, feature.reg) >> feature.bit & 1) != 0 &&
                   os_saves(feature.state);
    return std::nullopt;
}

#elif defined(__linux__) && (defined(__aarch64__) || defined(__arm__) || defined(__powerpc64__))

struct hwcap_feature {
    std::string_view name;
    unsigned long hwcap;   // every bit of AT_HWCAP
    unsigned long hwcap2;  // and of AT_HWCAP2
};

constexpr hwcap_feature hwcap_features[] = {
#if defined(__aarch64__)
    // GCC's and Clang's "crypto" allows the AES (with the polynomial
    // multiply) and the SHA-1 and SHA-256 instructions.
    {"+crypto", HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2, 0},
    {"+sve", HWCAP_SVE, 0},
    {"+sve2-aes", HWCAP_SVE, HWCAP2_SVE2 | HWCAP2_SVEAES},
#elif defined(__arm__)
    {"+neon-vfpv4", HWCAP_NEON | HWCAP_VFPv4, 0},
#else
    {"altivec", PPC_FEATURE_HAS_ALTIVEC, 0},
    {"vsx", PPC_FEATURE_HAS_VSX, 0},
#endif
};

std::optional<bool> has_feature(std::string_view name)
{
    for (const hwcap_feature& feature : hwcap_features)
        if (feature.name == name)
            return (getauxval(AT_HWCAP) & feature.hwcap) == feature.hwcap &&
                   (getauxval(AT_HWCAP2) & feature.hwcap2) == feature.hwcap2;
    return std::nullopt;
}

#else

std::optional<bool> has_feature(std::string_view) { return std::nullopt; }

#endif

}  // namespace

std::optional<bool> has_cpu_feature(std::string_view feature) { return has_feature(feature); }

bool has_cpu_features(std::string_view features)
{
    while (!features.empty()) {
        const std::size_t comma = features.find(',');
        const std::optional<bool> present = has_cpu_feature(features.substr(0, comma));
        if (!present || !*present)
            return false;
        features.remove_prefix(comma == std::string_view::npos ? features.size() : comma + 1);
    }
    return true;
}

}  // namespace aclstrip
