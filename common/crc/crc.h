// CRC-16/XMODEM (polynomial 0x1021, initial 0, most significant bit first, no
// reflection, no final XOR) and the CRC field of a nodelist's first line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace crc {

// The register after folding the bytes into it, one bit at a time: the
// definition the faster kernels are checked against.
std::uint16_t crc16_bitwise(std::uint16_t crc, const unsigned char* data, std::size_t size);

// Table-driven, sixteen bytes a step; runs on every processor.
std::uint16_t crc16_portable(std::uint16_t crc, const unsigned char* data, std::size_t size);

#if defined(__x86_64__) || defined(__i386__)
// Carry-less-multiply folding with PCLMULQDQ; only where crc16_clmul_available() says so.
std::uint16_t crc16_clmul(std::uint16_t crc, const unsigned char* data, std::size_t size);
bool crc16_clmul_available();

// The same folding on 256-bit registers with VPCLMULQDQ; only where
// crc16_vpclmul_available() says so.
std::uint16_t crc16_vpclmul(std::uint16_t crc, const unsigned char* data, std::size_t size);
bool crc16_vpclmul_available();
#endif

#if defined(__aarch64__) && !defined(__AARCH64EB__)
// The same folding with ARMv8's PMULL; only where crc16_pmull_available() says so.
std::uint16_t crc16_pmull(std::uint16_t crc, const unsigned char* data, std::size_t size);
bool crc16_pmull_available();
#endif

struct CrcKernel {
    const char* name;
    std::uint16_t (*crc16)(std::uint16_t crc, const unsigned char* data, std::size_t size);
    bool (*available)();
};

// Every kernel this build has, the table one first, the others in rising
// order of speed; each runs only where its available() says so.
std::span<const CrcKernel> crc16_kernels();

// The fastest kernel this processor runs.
std::uint16_t crc16(std::uint16_t crc, const unsigned char* data, std::size_t size);

// The expected CRC from the first line (its text up to its first NUL): the
// field begins seven bytes before the line's end; blanks and tabs, one sign,
// digits; modulo 65536. A line shorter than seven bytes expects 0.
std::uint16_t expected_crc(std::string_view first_line);

// Whether the first line names a CRC at all: its field, read as
// expected_crc reads it, holds a digit.
bool names_crc(std::string_view first_line);

// A CRC as a first line carries it: five digits.
std::string crc_text(std::uint16_t crc);

// Whether the first line ends as a published list's does: ": " and the five
// digits of the CRC, then its line end.
bool has_published_crc(std::string_view first_line);

}  // namespace crc
