/*
 * Checks each form of the 64-byte search that text::byte_mask_kernels() lists, where bit i of the
 * result tells whether byte i is the wanted one. Fixed patterns, a check of which forms were built
 * and a comparison with a plain loop on random bytes complement each other.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/text/byte_mask.h"

namespace {

TEST(ByteMask, EveryFormSetsTheBitsOfTheBytesItLooksFor) {
    std::string bytes(64, 'x');
    for (std::size_t at : {0, 7, 8, 15, 16, 31, 32, 48, 63}) bytes[at] = '\n';
    bytes[5] = '\xB3';
    bytes[62] = '\xB3';
    for (const auto& kernel : text::byte_mask_kernels()) {
        SCOPED_TRACE(kernel.name);
        // From the low end: bytes 0, 7, 8 and 15 give 8181, 16 and 31 give 8001, 32 gives 0001,
        // and 48 and 63 give 8001.
        EXPECT_EQ(kernel.mask(bytes.data(), '\n'), 0x8001'0001'8001'8181u);
        EXPECT_EQ(kernel.mask(bytes.data(), '\xB3'), 0x4000'0000'0000'0020u);
        EXPECT_EQ(kernel.mask(bytes.data(), ','), 0u);
        EXPECT_EQ(kernel.mask(std::string(64, ',').data(), ','), ~std::uint64_t{0});
    }
}

// A vector form that the processor of the build has is compiled in: a build
// that loses it silently would still pass every test on the portable form.
TEST(ByteMask, TheProcessorsVectorFormIsBuilt) {
    // Stays empty where no vector form is expected, and the test is then skipped.
    std::string expected;
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
    expected = "sse2";
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
    expected = "neon";
#elif defined(__arm__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
    expected = "neon";
#endif
    if (expected.empty()) GTEST_SKIP() << "no vector form for this processor";
    bool built = false;
    for (const auto& kernel : text::byte_mask_kernels()) built = built || kernel.name == expected;
    EXPECT_TRUE(built) << expected << " is not among the forms built";
}

TEST(ByteMask, EveryFormAgreesWithTheDefinitionOnRandomBytesAtAnyOffset) {
    std::mt19937 random(17);
    // The 64 extra bytes keep the last block, at offset 4087, inside the string.
    std::string bytes(4096 + 64, '\0');
    // Few distinct values, so that every wanted byte occurs often.
    const char values[] = {'\n', '\r', ',', '\0', '\x1A', '\x80', '\xFF', 'a'};
    for (char& b : bytes) b = values[random() % sizeof values];
    // 61 shares no factor with 64, so the 68 offsets reach every alignment within 64 bytes.
    for (std::size_t offset = 0; offset < 4096; offset += 61) {
        const char* p = bytes.data() + offset;
        for (char c : values) {
            std::uint64_t expected = 0;
            for (unsigned i = 0; i < 64; ++i)
                if (p[i] == c) expected |= std::uint64_t{1} << i;
            for (const auto& kernel : text::byte_mask_kernels())
                ASSERT_EQ(kernel.mask(p, c), expected) << kernel.name << " at " << offset << " for " << int(c);
            ASSERT_EQ(text::byte_mask(p, c), expected);
        }
    }
}

}  // namespace
