/*
 * Takes a file in pieces of whatever size arrives and splits its first line from the data behind
 * it, which goes through the CRC and the zone search in the same pass. What must survive between
 * pieces is kept in the object, so a line or a match may straddle two calls.
 */
#include "common/crc/list_crc.h"

#include <cstring>

#include "common/text/dos_text.h"
#include "common/crc/crc.h"

namespace crc {

namespace {
constexpr std::string_view zone_start = "\nZone,";
}

void ListCrc::take(const unsigned char* data, std::size_t size) {
    while (!first_line_done_ && size > 0) {
        const char c = static_cast<char>(*data++);
        --size;
        first_line_ += c;
        first_line_done_ = c == '\n' || first_line_.size() == text::line_capacity;
    }
    if (ended_ || size == 0) return;
    ended_ = text::take_text_before_end(data, size, [this](const unsigned char* text, std::size_t length) {
        crc_ = crc16(crc_, text, length);
        look_for_zone(text, length);
    });
}

void ListCrc::look_for_zone(const unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    while (!zone_seen_ && at < size) {
        if (zone_matched_ == 0) {
            const void* lf = std::memchr(data + at, '\n', size - at);
            if (!lf) return;
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data) + 1;
            zone_matched_ = 1;
            continue;
        }
        // On a mismatch the byte is not consumed: in "\nZo\nZone," the second LF breaks the first
        // match, and the memchr above then finds it as a new start.
        if (static_cast<char>(data[at]) != zone_start[zone_matched_]) {
            zone_matched_ = 0;  // the byte may be the LF of the next line
            continue;
        }
        ++at;
        zone_seen_ = ++zone_matched_ == zone_start.size();
    }
}

std::uint16_t ListCrc::named() const { return expected_crc(first_line_); }

bool ListCrc::checks() const { return names_crc(first_line_) && named() == crc_; }

}  // namespace crc
