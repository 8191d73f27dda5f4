/*
 * Computes a 16-bit CRC, high bit first, and handles its decimal form in a list's first line.
 * crc16 passes its input to one kernel, picked on the first call and kept from then on. The
 * register goes in and comes out of each call, so data can be fed in pieces. The text functions
 * stand apart from the kernels: some judge or read the number in a line, another formats one.
 */
#include "common/crc/crc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/text/decimal.h"

namespace crc {
namespace {

constexpr std::uint16_t polynomial = 0x1021;

using Table = std::array<std::array<std::uint16_t, 256>, 16>;

// tables[k][b]: the register after byte b followed by k zero bytes.
constexpr Table make_tables() {
    Table t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t r = static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ polynomial : r << 1);
        t[0][b] = r;
    }
    // Each table extends the one before by a zero byte. For byte 1, t[0] holds 0x1021, so t[1] is
    // 0x2100 ^ t[0][0x10] = 0x2100 ^ 0x1231 = 0x3331.
    for (unsigned k = 1; k < 16; ++k)
        for (unsigned b = 0; b < 256; ++b)
            t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 8]);
    return t;
}

constexpr Table tables = make_tables();

inline std::uint16_t byte_step(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ tables[0][(crc >> 8) ^ byte]);
}

}  // namespace

std::uint16_t crc16_bitwise(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ polynomial : crc << 1);
    }
    return crc;
}

std::uint16_t crc16_portable(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    while (size >= 16) {
        const unsigned char* b = data;
        // The CRC is linear, so the bytes' contributions can be looked up separately and XORed.
        // b[0] has 15 bytes after it and takes tables[15]; b[15] has none. The old register
        // affects only the first two bytes, its high half going with b[0].
        crc = static_cast<std::uint16_t>(tables[15][b[0] ^ (crc >> 8)] ^ tables[14][b[1] ^ (crc & 0xFF)] ^
                                         tables[13][b[2]] ^ tables[12][b[3]] ^ tables[11][b[4]] ^ tables[10][b[5]] ^
                                         tables[9][b[6]] ^ tables[8][b[7]] ^ tables[7][b[8]] ^ tables[6][b[9]] ^
                                         tables[5][b[10]] ^ tables[4][b[11]] ^ tables[3][b[12]] ^ tables[2][b[13]] ^
                                         tables[1][b[14]] ^ tables[0][b[15]]);
        data += 16;
        size -= 16;
    }
    while (size-- > 0) crc = byte_step(crc, *data++);
    return crc;
}

namespace {
bool always() { return true; }

constexpr CrcKernel kernels[] = {
    {"table", crc16_portable, always},
#if defined(__x86_64__) || defined(__i386__)
    {"pclmulqdq", crc16_clmul, crc16_clmul_available},
    {"vpclmulqdq", crc16_vpclmul, crc16_vpclmul_available},
#endif
#if defined(__aarch64__) && !defined(__AARCH64EB__)
    {"pmull", crc16_pmull, crc16_pmull_available},
#endif
};

decltype(&crc16_portable) fastest_kernel() {
    // Walks from the last entry down to index 1, so a later entry in kernels wins over an earlier
    // one; entry 0 is the fallback.
    for (auto k = std::size(kernels); k-- > 1;)
        if (kernels[k].available()) return kernels[k].crc16;
    return crc16_portable;
}
}  // namespace

std::span<const CrcKernel> crc16_kernels() { return kernels; }

std::uint16_t crc16(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    static const auto kernel = fastest_kernel();
    return kernel(crc, data, size);
}

namespace {

// The field: the last seven bytes of the line's text up to its first NUL;
// none in a shorter line.
std::string_view crc_field(std::string_view first_line) {
    // find gives npos when there is no NUL, and min turns that into the whole length.
    first_line = first_line.substr(0, std::min(first_line.find('\0'), first_line.size()));
    return first_line.size() < 7 ? std::string_view() : first_line.substr(first_line.size() - 7);
}

}  // namespace

bool names_crc(std::string_view first_line) {
    return !text::signed_number(crc_field(first_line)).magnitude.digits.empty();
}

bool has_published_crc(std::string_view first_line) {
    if (first_line.ends_with("\r\n"))
        first_line.remove_suffix(2);
    else if (first_line.ends_with('\n'))
        first_line.remove_suffix(1);
    else
        return false;
    // The length check comes first because size() - 5 would wrap on a shorter line. ": 00042" is
    // the shortest text that passes.
    if (first_line.size() < 7 || !first_line.substr(0, first_line.size() - 5).ends_with(": ")) return false;
    const std::string_view digits = first_line.substr(first_line.size() - 5);
    return std::all_of(digits.begin(), digits.end(), text::is_digit);
}

std::string crc_text(std::uint16_t crc) {
    // Five digits with leading zeros, as has_published_crc demands: 42 becomes "00042".
    char text[8];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(crc));
    return text;
}

std::uint16_t expected_crc(std::string_view first_line) {
    const std::string_view field = crc_field(first_line);
    if (field.empty()) return 0;
    const auto [negative, magnitude] = text::signed_number(field);
    const std::uint64_t value = magnitude.value;  // at most seven digits
    // The value is reduced modulo 65536, negatives included: -1 gives 65535, and 65537 gives 1.
    return static_cast<std::uint16_t>(negative ? 0 - value : value);
}

}  // namespace crc
