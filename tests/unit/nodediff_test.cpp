// The application of a nodediff stops at the stream that failed, and
// leaves its message to the step, which knows the file behind it.
#include <gtest/gtest.h>

#include "korven/nodediff.h"
#include "tests/memory_file_system.h"
#include "tests/memory_streams.h"

namespace {

using korven::Broken;

struct Case {
    const char* name;
    bool old_fails, diff_fails, sink_fails;
    Broken broken;
};

TEST(Nodediff, AFailedReadOrWriteIsTheStreamsOwn) {
    // The nodediff copies the list's one line and adds one: every stream
    // is used, and each ends where the failure comes.
    const std::string old_list = ";A first line\r\n";
    const std::string diff = ";A first line\r\nC1\r\nA1\r\n;S added\r\n";
    const Case cases[] = {
        {"whole", false, false, false, Broken::nothing},
        {"the old list's read", true, false, false, Broken::old_nodelist},
        {"the nodediff's read", false, true, false, Broken::nodediff},
        {"the new list's write", false, false, true, Broken::new_nodelist},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::MemoryFileSystem host;
        test_streams::MemorySource old_source(old_list, 5, c.old_fails), diff_source(diff, 7, c.diff_fails);
        test_streams::MemorySink sink;
        sink.fail = c.sink_fails;
        korven::CheckedSource old_checked(old_source), diff_checked(diff_source);
        korven::CheckedSink checked_sink(sink);
        // Blocks smaller than the text, so that a write fails before the end.
        text::TextReader old_reader(old_checked), diff_reader(diff_checked);
        text::TextWriter writer(checked_sink, 16);
        text::Line first;
        ASSERT_TRUE(diff_reader.read_line(first));  // as the sequence check leaves it
        frame::Spinner spinner;
        EXPECT_EQ(korven::apply_commands(host, diff_reader, old_reader, writer, spinner,
                                         {"nodelist.067", "nodediff.074", "nodelist.074"}, diff_checked),
                  c.broken);
    }
}

}  // namespace
