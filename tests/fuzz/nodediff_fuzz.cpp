// The nodediff application on an old nodelist and a nodediff from memory:
// it ends with a result or with its message, never with a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/frame/frame.h"
#include "korven/nodediff.h"
#include "tests/memory_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // The old nodelist, a NUL, the nodediff.
    std::size_t cut = all.find('\0');
    std::string_view old_list = cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
    std::string_view diff = cut == std::string_view::npos ? all : all.substr(cut + 1);
    test_streams::MemorySource old_source(old_list, 7), diff_source(diff, 13);
    test_streams::MemorySink sink;
    korven::CheckedSource old_checked(old_source), diff_checked(diff_source);
    korven::CheckedSink checked_sink(sink);
    text::TextReader old_reader(old_checked), diff_reader(diff_checked);
    text::TextWriter writer(checked_sink);
    frame::Spinner spinner;
    try {
        korven::apply_commands(host::real_host(), diff_reader, old_reader, writer, spinner,
                               {"nodelist.067", "nodediff.074", "nodelist.074"}, diff_checked);
        writer.flush();
        // Nothing comes from nowhere: every byte written was read, with CR added.
        if (sink.bytes.size() > 2 * (old_list.size() + diff.size())) std::abort();
    } catch (const frame::Fatal& fatal) {
        if (fatal.message.empty() || fatal.status != 1) std::abort();
    }
    return 0;
}
