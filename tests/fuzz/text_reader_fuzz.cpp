// The text reader against a plain model of DOS text mode and 1023-character
// pieces, for every chunking of the source.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/memory_streams.h"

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
    test_streams::MemorySource source(bytes, chunk == 64 ? 100000 : chunk);
    text::TextReader reader(source, 4096);
    std::vector<std::string> got;
    text::Line line;
    while (reader.read_line(line)) {
        if (line.text.size() + (line.has_end ? 1 : 0) > 1023) std::abort();
        got.push_back(std::string(line.text) + (line.has_end ? "\n" : ""));
    }
    auto expected = model(bytes);
    if (got != expected) std::abort();

    // Passing lines in runs, stopped by the first byte's letters, writes the
    // same bytes and counts the same lines.
    std::array<bool, 256> stop{};
    for (char c : {'A', 'Z', ';', '\r'}) stop[static_cast<unsigned char>(c ^ (data[0] & 3))] = true;
    test_streams::MemorySource again(bytes, chunk == 64 ? 100000 : chunk);
    text::TextReader runs(again, 4096);
    test_streams::MemorySink sink;
    text::TextWriter out(sink);
    std::uint64_t count = 0;
    for (;;) {
        count += runs.pass_lines(stop, 1 + data[0] % 5, &out);
        if (!runs.read_line(line)) break;
        out.write_line(line);
        ++count;
    }
    out.flush();
    std::string written;
    for (const auto& l : expected) written += l.back() == '\n' ? l.substr(0, l.size() - 1) + "\r\n" : l;
    if (count != expected.size() || sink.bytes != written) std::abort();
    return 0;
}
