// A nodelist's CRC check made over its bytes as they pass, by whoever reads
// or writes them, with the rules teblon checks by: the first line (through
// its first LF, at most 1023 bytes) names the CRC, and the bytes after it
// up to the first 0x1A are the data. No byte is looked at twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace crc {

class ListCrc {
public:
    // Folds the next bytes of the file in.
    void take(const unsigned char* data, std::size_t size);
    // From the file's first byte again.
    void restart() { *this = ListCrc(); }

    // The first line's bytes taken so far, its line end included.
    std::string_view first_line() const { return first_line_; }
    // The CRC the first line names, and the one the data gives.
    std::uint16_t named() const;
    std::uint16_t computed() const { return crc_; }
    // As teblon finds it: the first line names a CRC, and the data gives it.
    bool checks() const;
    // Whether a line of the data begins with "Zone,".
    bool has_zone_line() const { return zone_seen_; }

private:
    void look_for_zone(const unsigned char* data, std::size_t size);

    std::string first_line_;
    bool first_line_done_ = false;
    bool ended_ = false;  // a 0x1A ended the data
    std::uint16_t crc_ = 0;
    // How much of "\nZone," the last bytes match; the data begins a line.
    std::size_t zone_matched_ = 1;
    bool zone_seen_ = false;
};

}  // namespace crc
