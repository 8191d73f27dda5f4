/*
 * Judges whether a list is a full nodelist and folds bytes into a CRC as they stream by.
 * CheckedSource sits under a reader and CheckedSink under a writer, so one pass over the data also
 * yields its check. The CRC is complete only once the last byte has passed through.
 */
#include "korven/list_checks.h"

#include "common/frame/frame.h"
#include "common/crc/crc.h"

namespace korven {

std::string full_list_fault(const crc::ListCrc& list) {
    // The first line comes first because the comparison below needs the CRC it names.
    if (!crc::has_published_crc(list.first_line())) {
        std::string_view line = list.first_line();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        constexpr std::size_t most = 80;
        return "its first line, \"" + frame::printable(line.substr(0, most)) + (line.size() > most ? "..." : "") +
               "\", names no CRC: a nodelist's ends in \": \" and five digits";
    }
    if (!list.checks())
        return "the first line names the CRC " + crc::crc_text(list.named()) + ", the data gives " +
               crc::crc_text(list.computed());
    if (!list.has_zone_line()) return "no line of it is a Zone line, and a full nodelist has one for every zone";
    return {};
}

std::string full_list_too_large(const std::string& path) {
    // The shift turns bytes into MiB: 64 << 20 becomes 64 again.
    return frame::shown_path(path) + ": more than " + std::to_string(largest_full_list >> 20) +
           " MiB, which no nodelist reaches";
}

long CheckedSource::read(void* buffer, std::size_t size) {
    const long n = bytes_.read(buffer, size);
    // At the end (0) or on failure (negative), CRC and count stay as they were.
    if (n > 0) {
        crc_.take(static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(n));
        handed_ += static_cast<std::uint64_t>(n);
    }
    return n;
}

void CheckedSource::restart() {
    crc_.restart();
    handed_ = 0;
}

int CheckedSource::bytes_after_end(std::uint64_t text_end) {
    if (handed_ <= text_end) return 0;
    // With text_end 100, a count of 100 means no 0x1A was read, 102 means a byte beyond it was,
    // and 101 leaves it open.
    if (handed_ > text_end + 1) return 1;
    // The 0x1A was the last byte read: one more tells.
    unsigned char byte = 0;
    // Read straight from the source below, so this byte enters neither the CRC nor the count.
    const long n = bytes_.read(&byte, 1);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

bool CheckedSink::write_all(const void* buffer, std::size_t size) {
    crc_.take(static_cast<const unsigned char*>(buffer), size);
    return bytes_.write_all(buffer, size);
}

}  // namespace korven
