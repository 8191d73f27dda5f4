#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/crc/crc.h"
#include "common/crc/list_crc.h"
#include "platform/processor.h"

namespace {

std::uint16_t crc_of(const std::string& s, std::uint16_t (*kernel)(std::uint16_t, const unsigned char*, std::size_t)) {
    return kernel(0, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The definition, every kernel this processor runs and the chosen one.
std::vector<std::pair<std::string, crc::CrcKernel>> runnable_kernels() {
    std::vector<std::pair<std::string, crc::CrcKernel>> kernels;
    for (const auto& k : crc::crc16_kernels())
        if (k.available()) kernels.emplace_back(k.name, k);
    return kernels;
}

TEST(Crc, ReferenceValues) {
    std::vector<std::uint16_t (*)(std::uint16_t, const unsigned char*, std::size_t)> all = {crc::crc16_bitwise,
                                                                                            crc::crc16};
    for (const auto& [name, k] : runnable_kernels()) all.push_back(k.crc16);
    for (auto kernel : all) {
        EXPECT_EQ(crc_of("123456789", kernel), 0x31C3);
        EXPECT_EQ(crc_of("abc", kernel), 0x9DD6);
        EXPECT_EQ(crc_of("abc\r\n", kernel), 0x121A);
        EXPECT_EQ(crc_of("", kernel), 0);
    }
}

TEST(Crc, FastKernelsAgreeWithTheDefinitionOnRandomData) {
    std::mt19937 random(1234);
    std::vector<unsigned char> data(5000);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    std::uniform_int_distribution<std::size_t> offset(0, 63);
    for (std::size_t size :
         {0, 1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 511, 512, 513, 1000, 1023, 1024, 1025, 1535, 4095, 4900}) {
        for (int round = 0; round < 8; ++round) {
            std::uint16_t start = static_cast<std::uint16_t>(random());
            const unsigned char* p = data.data() + offset(random);  // unaligned too
            std::uint16_t expected = crc::crc16_bitwise(start, p, size);
            for (const auto& [name, k] : runnable_kernels())
                EXPECT_EQ(k.crc16(start, p, size), expected) << name << " " << size;
        }
    }
    // Split anywhere, the running register carries over.
    std::uint16_t whole = crc::crc16_bitwise(0, data.data(), data.size());
    for (std::size_t cut : {1, 100, 2047, 4999}) {
        std::uint16_t r = crc::crc16(0, data.data(), cut);
        EXPECT_EQ(crc::crc16(r, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

// Whether the processor itself multiplies carry-less, asked here apart from
// the kernels' own checks.
bool processor_multiplies_carry_less() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
    return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
#else
    return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The host takes the processor's features from the C library or the system;
// the compiler's own probe asks the processor itself, and must agree.
TEST(Processor, FeaturesAreThoseTheProcessorItselfGives) {
    __builtin_cpu_init();
    const struct {
        host::Feature feature;
        bool has;
    } rows[] = {
        {host::Feature::pclmul, __builtin_cpu_supports("pclmul") != 0},
        {host::Feature::ssse3, __builtin_cpu_supports("ssse3") != 0},
        {host::Feature::avx2, __builtin_cpu_supports("avx2") != 0},
        {host::Feature::vpclmulqdq, __builtin_cpu_supports("vpclmulqdq") != 0},
        {host::Feature::pmull, false},
    };
    for (const auto& r : rows) EXPECT_EQ(host::processor_has(r.feature), r.has) << static_cast<int>(r.feature);
}
#endif

// Where the processor can, a carry-less-multiply kernel says it runs, and
// it and the chosen kernel give the definition's register.
TEST(Crc, CarryLessMultiplyKernelRunsHere) {
    if (!processor_multiplies_carry_less()) GTEST_SKIP() << "no carry-less multiply on this processor";
    auto kernels = runnable_kernels();
    ASSERT_GE(kernels.size(), 2u) << "the processor multiplies carry-less, but no such kernel says it runs";
    const auto& [name, fastest] = kernels.back();
    std::mt19937 random(7);
    std::vector<unsigned char> data(100000);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    for (std::size_t size : {64, 192, 4096, 100000}) {
        std::uint16_t expected = crc::crc16_bitwise(0xFFFF, data.data(), size);
        EXPECT_EQ(fastest.crc16(0xFFFF, data.data(), size), expected) << name << " " << size;
        EXPECT_EQ(crc::crc16(0xFFFF, data.data(), size), expected) << size;
    }
}

TEST(Crc, FieldConversion) {
    struct Row {
        std::string line;
        std::uint16_t expected;
    };
    const Row rows[] = {
        {";A Day number 067 : 04634\r\n", 4634},
        {";A x : 54321\r\n", 54321},
        {";A x : 99999\r\n", 34463},
        {";A x : 00123\r\n", 123},
        {";A x : 65535\r\n", 65535},
        {";A x : 65536\r\n", 0},
        {";A x 1234\r\n", 1234},   // a blank before four digits
        {";A x: 123\r\n", 0},      // the field begins at the colon
        {";A x: 12345\n", 12345},  // LF alone: one character earlier, the blank skipped
        {";A   \t-1\r\n", 65535},  // blanks, a tab, a sign
        {";A   +17\r\n", 17},
        {";A  12345", 12345},  // no line end: the last seven bytes
        {";A 12345", 0},       // ... which begin with the A here
        {"123456", 0},         // shorter than seven bytes
        {"", 0},
        {std::string(";A 1\0 : 00042\r\n", 15), 0},  // the line ends at its NUL
        {";A x : 1a345\r\n", 1},
    };
    for (const auto& r : rows) EXPECT_EQ(crc::expected_crc(r.line), r.expected) << r.line;
}

// Whether a first line names a CRC at all, as teblon reads its field, and
// whether it names it as the published lists do.
TEST(Crc, FirstLinesThatNameACrc) {
    struct Row {
        std::string line;
        bool names, published;
    };
    const Row rows[] = {
        {";A Day number 067 : 04634\r\n", true, true},
        {";A x : 04634\n", true, true},
        {";A x 04634\r\n", true, false},     // no colon
        {";A x : 4634\r\n", true, false},    // four digits
        {";A x : 04634 \r\n", true, false},  // a blank after
        {";A x : 04634", false, false},      // no line end: the field begins at the colon
        {";A x : 0463a\r\n", true, false},
        {"hello\r\n", false, false},
        {"\x1A", false, false},
        {"", false, false},
        {";A\r\n", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(crc::names_crc(r.line), r.names) << r.line;
        EXPECT_EQ(crc::has_published_crc(r.line), r.published) << r.line;
    }
}

// The check made over a list's bytes as they pass gives teblon's verdict
// however the bytes are cut into pieces, a first line or a "Zone," that
// falls across two of them included.
TEST(ListCrc, TheSameInPiecesOfAnySize) {
    const std::string data = ";S x\r\nZone,2,Z\r\n,1,A\r\n";
    const std::string list = ";A Day number 067 : " +
                             [&] {
                                 std::string digits = std::to_string(crc_of(data, crc::crc16_bitwise));
                                 return std::string(5 - digits.size(), '0') + digits;
                             }() +
                             "\r\n" + data + "\x1A" + "after the end\r\n";
    struct Row {
        const char* name;
        std::string bytes;
        bool checks, zone;
    };
    std::string damaged = list;
    damaged[damaged.find(",1,A")] = ';';
    const Row rows[] = {
        {"a list", list, true, true},
        {"one byte changed", damaged, false, true},
        {"no Zone line: \"Zone,\" inside a line", ";A : 00000\r\n;S Zone,\r\n\x1A", false, false},
        {"a Zone line right after the first line", ";A : 00000\r\nZone,1\r\n", false, true},
        {"a Zone line only after the 0x1A", ";A : 00000\r\n\x1AZone,1\r\n", true, false},
        {"an empty file", "", false, false},
    };
    for (const auto& r : rows)
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(r.name) + ", pieces of " + std::to_string(piece));
            crc::ListCrc crc;
            for (std::size_t at = 0; at < r.bytes.size(); at += piece)
                crc.take(reinterpret_cast<const unsigned char*>(r.bytes.data()) + at,
                         std::min(piece, r.bytes.size() - at));
            EXPECT_EQ(crc.checks(), r.checks);
            EXPECT_EQ(crc.has_zone_line(), r.zone);
            EXPECT_EQ(crc.first_line(), r.bytes.substr(0, r.bytes.find('\n') + 1));
        }
}

}  // namespace
