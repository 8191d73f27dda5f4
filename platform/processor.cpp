// The processor's features, per architecture: x86 asks the CPUID through the
// compiler's own probe, on every host; ARMv8 asks the kernel's hardware
// capabilities (Linux, the one ARM host the suite is built for).
#include "platform/processor.h"

#if defined(__aarch64__) && !defined(__AARCH64EB__)
#include <sys/auxv.h>
#endif

namespace host {

bool processor_has(Feature feature) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (feature) {
    case Feature::pclmul: return __builtin_cpu_supports("pclmul");
    case Feature::ssse3: return __builtin_cpu_supports("ssse3");
    case Feature::avx2: return __builtin_cpu_supports("avx2");
    case Feature::vpclmulqdq: return __builtin_cpu_supports("vpclmulqdq");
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
