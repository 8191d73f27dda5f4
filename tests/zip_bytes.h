// A ZIP archive of stored members, made in memory for the tests that need
// no zip program: what `zip -0` writes, without its extra fields.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tests {

inline std::uint32_t zip_crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The members, each a name and its bytes, in the order given.
inline std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string local, central;
    for (const auto& [name, data] : members) {
        const auto offset = static_cast<std::uint32_t>(local.size());
        const std::uint32_t crc = zip_crc32(data), size = static_cast<std::uint32_t>(data.size());
        const auto name_size = static_cast<std::uint32_t>(name.size());
        // The fields both headers share: version needed, flags, stored, a
        // time and a date (1980-01-01), the CRC, both sizes, the name's size.
        std::string common;
        put(common, 10, 2);
        put(common, 0, 2);
        put(common, 0, 2);
        put(common, 0, 2);
        put(common, 0x21, 2);
        put(common, crc, 4);
        put(common, size, 4);
        put(common, size, 4);
        put(common, name_size, 2);
        put(local, 0x04034b50, 4);
        local += common;
        put(local, 0, 2);  // no extra field
        local += name + data;
        put(central, 0x02014b50, 4);
        put(central, 20, 2);  // made by
        central += common;
        put(central, 0, 2);  // extra field
        put(central, 0, 2);  // comment
        put(central, 0, 2);  // disk
        put(central, 0, 2);  // internal attributes
        put(central, 0, 4);  // external attributes
        put(central, offset, 4);
        central += name;
    }
    std::string zip = local + central;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 2);
    put(zip, 0, 2);
    put(zip, static_cast<std::uint32_t>(members.size()), 2);
    put(zip, static_cast<std::uint32_t>(members.size()), 2);
    put(zip, static_cast<std::uint32_t>(central.size()), 4);
    put(zip, static_cast<std::uint32_t>(local.size()), 4);
    put(zip, 0, 2);
    return zip;
}

}  // namespace tests
