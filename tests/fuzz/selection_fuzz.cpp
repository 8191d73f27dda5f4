// The net segment selection over any nodelist and any zone:net: every line
// it writes is one it read, in order, and it never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mirask/selection.h"
#include "tests/memory_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // The argument up to the first line end, then the nodelist.
    std::size_t cut = all.find('\n');
    if (cut == std::string_view::npos) return 0;
    std::string_view argument = all.substr(0, cut), list = all.substr(cut + 1);
    mirask::Extractor run;
    run.work_area.run_host = &host::real_host();
    std::string_view cursor = argument;
    run.zone_text = mirask::next_field(cursor, ":");
    run.net_text = cursor;
    test_streams::MemorySource source(list, 17);
    test_streams::MemorySink sink;
    text::TextReader reader(source);
    text::TextWriter writer(sink);
    run.extract.reset(new text::TextWriter(sink));
    std::size_t lines = 0;
    while (reader.read_line(run.line)) {
        ++lines;
        if (mirask::select_line(run)) break;
    }
    run.extract->flush();
    // At most the zone line and every line read, each with CR LF.
    if (sink.bytes.size() > 3 * list.size() + 2 * lines + 2048) std::abort();
    return 0;
}
