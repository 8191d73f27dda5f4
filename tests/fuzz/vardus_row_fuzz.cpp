// Every node row is 79 characters with its borders in place, whatever the
// line holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vardus/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // With no line end, find gives npos and cut becomes the whole length.
    std::size_t cut = std::min(all.find('\n'), all.size());
    std::string net(all.substr(0, std::min<std::size_t>(cut, 5)));
    // Both bounds are clamped because cut + 1 lies one past the end when there is no line end; the
    // node line is then empty.
    std::string line(all.substr(std::min(cut + 1, all.size())));
    auto fast = vardus::split_node_line(line), plain = vardus::split_node_line_by_bytes(line);
    if (fast.number != plain.number || fast.name != plain.name || fast.location != plain.location ||
        fast.sysop != plain.sysop || fast.telephone != plain.telephone || fast.baud != plain.baud)
        std::abort();
    std::string row = vardus::node_row(net, fast);
    if (row.size() != 79) std::abort();
    // The columns count from 1, hence pos - 1; column 79 is the closing border.
    for (std::size_t pos : {2, 15, 39, 54, 71, 79})
        if (row[pos - 1] != '\xB3') std::abort();
    return 0;
}
