// The processor's features, per host: the answer the C library or the
// system already has wherever there is one, since a CPUID costs microseconds
// in a virtual machine and the C library asked while the program was loaded.
// glibc on x86 keeps what it found (CPU_FEATURE_ACTIVE, which includes the
// system's consent to the 256-bit registers); Linux on ARMv8 gives its
// hardware capabilities; Windows answers for AVX2, and for the rest the
// processor is asked once.
#include "platform/processor.h"

#if defined(__x86_64__) || defined(__i386__)
// glibc 2.36's header declares its answers with C's _Bool, which clang's C++
// lacks: a clang build (the fuzz targets, clang-tidy) asks the processor.
#if defined(__linux__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#define SUITE_GLIBC_X86_FEATURES 1
#include <sys/platform/x86.h>
#else
#include <cpuid.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#endif
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#include <sys/auxv.h>
#endif

namespace host {

#if (defined(__x86_64__) || defined(__i386__)) && !defined(SUITE_GLIBC_X86_FEATURES)
namespace {

struct Cpuid {
    bool pclmul = false, ssse3 = false, avx2 = false, vpclmulqdq = false;
};

// CPUID's leaves 1 and 7; a 256-bit instruction counts only where the system
// saves the registers it uses (XCR0's SSE and AVX state).
Cpuid ask_cpuid() {
    Cpuid found;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return found;
    found.pclmul = (c & bit_PCLMUL) != 0;
    found.ssse3 = (c & bit_SSSE3) != 0;
    bool wide_registers = false;
    if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        wide_registers = (low & 6) == 6;
    }
    if (wide_registers && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        found.avx2 = (b & bit_AVX2) != 0;
        found.vpclmulqdq = (c & bit_VPCLMULQDQ) != 0;
    }
    return found;
}

const Cpuid& cpuid() {
    static const Cpuid found = ask_cpuid();
    return found;
}

}  // namespace
#endif

bool processor_has(Feature feature) {
#if defined(SUITE_GLIBC_X86_FEATURES)
    switch (feature) {
    case Feature::pclmul: return CPU_FEATURE_ACTIVE(PCLMULQDQ);
    case Feature::ssse3: return CPU_FEATURE_ACTIVE(SSSE3);
    case Feature::avx2: return CPU_FEATURE_ACTIVE(AVX2);
    case Feature::vpclmulqdq: return CPU_FEATURE_ACTIVE(VPCLMULQDQ);
    case Feature::pmull: return false;
    }
    return false;
#elif defined(__x86_64__) || defined(__i386__)
    switch (feature) {
    case Feature::pclmul: return cpuid().pclmul;
    case Feature::ssse3: return cpuid().ssse3;
#if defined(_WIN32)
    // The system's own answer: a Windows that does not know the feature, or
    // does not save its registers, says no.
    case Feature::avx2: return IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != 0;
#else
    case Feature::avx2: return cpuid().avx2;
#endif
    case Feature::vpclmulqdq: return cpuid().vpclmulqdq;
    case Feature::pmull: return false;
    }
    return false;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
    return feature == Feature::pmull && (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
#else
    (void)feature;
    return false;
#endif
}

}  // namespace host
