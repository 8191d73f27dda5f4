// The CRC kernels agree with the definition, and the CRC field conversion
// stays inside the line, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/crc/crc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint16_t start = size >= 2 ? static_cast<std::uint16_t>(data[0] | data[1] << 8) : 0;
    std::uint16_t expected = crc::crc16_bitwise(start, data, size);
    for (const auto& kernel : crc::crc16_kernels())
        if (kernel.available() && kernel.crc16(start, data, size) != expected) std::abort();
    if (crc::crc16(start, data, size) != expected) std::abort();
    // A heap copy of exactly the line, so that a read beyond it is caught.
    std::string line(reinterpret_cast<const char*>(data), size);
    crc::expected_crc(line);
    return 0;
}
