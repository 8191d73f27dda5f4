// What the processor the program runs on offers beyond the baseline its
// build assumes, for the kernels that are chosen at run time.
#pragma once

namespace host {

enum class Feature {
    pclmul,      // x86: carry-less multiply
    ssse3,       // x86
    avx2,        // x86
    vpclmulqdq,  // x86: carry-less multiply on 256-bit vectors
    pmull,       // ARMv8: polynomial multiply long
};

// Whether the processor has the feature; false for any feature of another
// architecture than the build's.
bool processor_has(Feature feature);

}  // namespace host
