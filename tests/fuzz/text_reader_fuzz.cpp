// The text reader against a plain model of DOS text mode and 1023-character
// pieces, for every chunking of the source.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/memory_streams.h"

namespace {

// Text mode the simple way: CR LF becomes LF, the first 0x1A ends the text;
// then lines of at most 1023 characters, a line end included.
std::vector<std::string> model(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0x1A; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n' || line.size() == 1023) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t chunk = data[0] % 64 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::Source source(bytes, chunk == 64 ? 100000 : chunk);
    frame::TextReader reader(source, 4096);
    std::vector<std::string> got;
    frame::Line line;
    while (reader.read_line(line)) {
        if (line.text.size() + (line.has_end ? 1 : 0) > 1023) std::abort();
        got.push_back(std::string(line.text) + (line.has_end ? "\n" : ""));
    }
    if (got != model(bytes)) std::abort();
    return 0;
}
