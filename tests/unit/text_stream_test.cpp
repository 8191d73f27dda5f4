/*
 * Runs TextReader and TextWriter over memory streams and compares the lines and bytes that come
 * out with expected ones. The reader tests turn a byte string into lines, using several chunk
 * sizes so that the result cannot depend on how the source hands out its bytes. The writer tests
 * use small blocks so that lines run across block ends. The last two tests take read_line alone as
 * the reference and check that mixing it with pass_lines gives the same output and count.
 */
#include <gtest/gtest.h>

#include <random>

#include <array>
#include <string>
#include <vector>

#include "common/text/text_stream.h"
#include "tests/memory_streams.h"
#include "tests/same_bytes.h"

namespace {

using test_streams::MemorySink;
using test_streams::MemorySource;

// Every line as the reader delivers it, "|" after a line that had its end.
std::vector<std::string> read_all(const std::string& bytes, std::size_t chunk) {
    MemorySource source(bytes, chunk);
    text::TextReader reader(source, 4096);
    // Each text is copied into its own string before the next read_line call, which fills the same
    // Line again.
    std::vector<std::string> lines;
    text::Line line;
    while (reader.read_line(line)) lines.push_back(std::string(line.text) + (line.has_end ? "|" : ""));
    return lines;
}

TEST(TextReader, DosTextModeLines) {
    using V = std::vector<std::string>;
    struct Row {
        const char* name;
        std::string bytes;
        V lines;
    };
    // Only a CR directly before an LF belongs to the line end: "a\rb\r\r\n" keeps two of its three
    // CRs, and the final "c\r" keeps its CR because no LF follows. The 0x1A literal is split in
    // two because the hex escape would otherwise take the "c" as another digit. The NUL row gives
    // its length, since a string built from a plain literal would stop at the NUL.
    const Row rows[] = {
        {"CR LF and LF", "a\r\nb\nc\r\n", {"a|", "b|", "c|"}},
        {"a lone CR stays", "a\rb\r\r\nc\r", {"a\rb\r|", "c\r"}},
        {"last line without an end", "a\r\nb", {"a|", "b"}},
        {"0x1A ends the text",
         "a\r\nb\x1A"
         "c\r\n",
         {"a|", "b"}},
        {"0x1A right after a line end", "a\r\n\x1A\r\n", {"a|"}},
        {"empty lines", "\r\n\n", {"|", "|"}},
        {"empty text", "", {}},
        {"NUL bytes pass", std::string("a\0b\r\n", 5), {std::string("a\0b|", 4)}},
    };
    for (const auto& r : rows)
        for (std::size_t chunk : {1, 2, 3, 7, 4096})
            EXPECT_EQ(read_all(r.bytes, chunk), r.lines) << r.name << " " << chunk;
}

TEST(TextReader, LongLinesArriveIn1023CharacterPieces) {
    using V = std::vector<std::string>;
    // The lengths lie on both sides of the 1023 character limit. A full piece comes without
    // has_end, so 1023 characters and an LF give two results: the piece, then an empty text that
    // has its end. With 1022 characters the CR of a CR LF is character 1023 and still goes with
    // the line end, but a CR followed by "a" is text and fills the piece.
    const std::string x1022(1022, 'x'), x1023(1023, 'x'), y(5, 'y');
    struct Row {
        const char* name;
        std::string bytes;
        V lines;
    };
    const Row rows[] = {
        {"1022 and CR LF fit", x1022 + "\r\n", {x1022 + "|"}},
        {"1023 and LF: the line end comes alone", x1023 + "\n", {x1023, "|"}},
        {"1023 and CR LF: the line end comes alone", x1023 + "\r\nz", {x1023, "|", "z"}},
        {"2051 characters", x1023 + x1023 + y + "\r\n", {x1023, x1023, y + "|"}},
        {"a CR at the cut stays with the piece before", x1022 + "\r" + "a\r\n", {x1022 + "\r", "a|"}},
    };
    for (const auto& r : rows)
        for (std::size_t chunk : {1, 5, 1000, 1024, 4096})
            EXPECT_EQ(read_all(r.bytes, chunk), r.lines) << r.name << " " << chunk;
}

TEST(TextReader, ReadErrorEndsTheTextAndIsReported) {
    MemorySource source("a\r\nb", 100, true);
    text::TextReader reader(source);
    text::Line line;
    EXPECT_TRUE(reader.read_line(line));
    // The bytes before the error are still delivered: "b" comes as a last line, and only the third
    // call returns false. failed() then tells this end from an ordinary one.
    EXPECT_TRUE(reader.read_line(line));
    EXPECT_EQ(line.text, "b");
    EXPECT_FALSE(reader.read_line(line));
    EXPECT_TRUE(reader.failed());
}

TEST(TextWriter, LineEndsGoOutAsCrLfAcrossBlocks) {
    MemorySink sink;
    text::TextWriter writer(sink, 16);
    writer.write_line({"abc", true});
    // 25 characters and CR LF make 27 bytes, more than a whole block of 16, so this line has to be
    // spread over several blocks.
    writer.write_line({std::string_view("0123456789012345678901234"), true});
    // Without its end this line gets no CR LF, so the "x" written next continues it as "tailx".
    // write turns each LF into CR LF, while write_raw adds the 0x1A as it is.
    writer.write_line({"tail", false});
    writer.write("x\ny\n");
    writer.write_raw("\x1A");
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(sink.bytes, "abc\r\n0123456789012345678901234\r\ntailx\r\ny\r\n\x1A");
}

// A sink that gets every block by the size the writer hands it, so that a
// block written past its end shows as a block too large (and, built with
// the sanitizers, as the overrun itself).
class BlockSink : public text::ByteSink {
public:
    explicit BlockSink(std::size_t block) : block_(block) {}
    bool write_all(const void* buffer, std::size_t size) override {
        // A failed expectation here is recorded and the run goes on, so the bytes are still
        // collected for the comparison in the test.
        EXPECT_LE(size, block_);
        bytes.append(static_cast<const char*>(buffer), size);
        return true;
    }
    std::string bytes;

private:
    std::size_t block_;
};

TEST(TextWriter, NeverWritesPastItsBlockForAnyLineLength) {
    for (std::size_t block : {16u, 17u, 64u}) {
        // The lengths run from empty to just past four blocks, 66 for a block of 16, so the CR and
        // the LF fall on every position in a block. The bytes written before shift the start of
        // the line as well.
        for (std::size_t length = 0; length <= 4 * block + 2; ++length) {
            for (std::size_t before : {0u, 1u, 5u}) {
                BlockSink sink(block);
                text::TextWriter writer(sink, block);
                std::string text(length, 'x');
                writer.write_raw(std::string(before, 'b'));
                writer.write_line({text, true});
                // A line without its end leaves the writer in mid-line; the "e" that follows must
                // join it. With one byte before and length 2 the output is "bxx\r\nxxe\r\n".
                writer.write_line({text, false});
                writer.write_line({"e", true});
                EXPECT_TRUE(writer.flush());
                EXPECT_EQ(sink.bytes, std::string(before, 'b') + text + "\r\n" + text + "e\r\n")
                    << block << " " << length << " " << before;
            }
        }
    }
}

TEST(TextWriter, AFailedWriteStaysFailed) {
    MemorySink sink;
    sink.fail = true;
    text::TextWriter writer(sink, 16);
    // The 33 bytes this makes do not fit a block of 16, so the writer has to call the sink before
    // any flush and meets the failure here.
    writer.write("0123456789012345678901234567890\n");
    EXPECT_TRUE(writer.failed());
    // The sink would take bytes again, but those refused are lost, so flush must go on reporting
    // the failure.
    sink.fail = false;
    EXPECT_FALSE(writer.flush());
}

}  // namespace

namespace {

// Passing lines in runs gives the same lines, the same bytes out and the
// same count as reading them one by one.
// Many lines, so that runs of them pass whole 64-byte windows at once:
// short and long ones, empty ones, LF alone or CR LF, some that begin with
// a stop character, and every way for a window to end among them.
TEST(TextReader, PassingManyLinesInRunsEqualsReadingThemOneByOne) {
    // A fixed seed gives the same text on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 300000) {
        unsigned kind = random() % 100;
        // 70 of 100 lines have up to 99 characters, 25 up to 19, and 5 have 900 to 1199, some of
        // which pass the 1023 limit and come in pieces.
        std::size_t length = kind < 70 ? random() % 100 : kind < 95 ? random() % 20 : 900 + random() % 300;
        std::string line(length, 'n');
        for (auto& c : line) c = "abc,_ZRH;\r"[random() % 10];
        if (!line.empty() && random() % 8 != 0) line[0] = 'x';  // mostly lines that pass
        text += line + (random() % 10 == 0 ? "\n" : "\r\n");
    }
    text += "end";
    std::array<bool, 256> stop{};
    stop['Z'] = stop['R'] = stop['H'] = stop[';'] = true;
    std::array<bool, 256> many{};  // more than a byte mask search takes
    for (char c : std::string("ZRH;a")) many[static_cast<unsigned char>(c)] = true;
    // With no stop character at all, only max and the long lines can end a run.
    std::array<bool, 256> none{};
    for (const auto* table : {&stop, &many, &none}) {
        for (std::uint64_t max : {std::uint64_t{1}, std::uint64_t{37}, UINT64_MAX}) {
            for (bool copy : {true, false}) {
                SCOPED_TRACE(std::to_string(max) + (copy ? " copied" : " counted"));
                MemorySource one_source(text, 70000), run_source(text, 70000);
                MemorySink one_sink, run_sink;
                text::TextReader one(one_source, 8192), runs(run_source, 8192);
                text::TextWriter one_out(one_sink), run_out(run_sink);
                text::Line line;
                std::uint64_t one_count = 0, run_count = 0;
                // The lines that begin with a stop character: every one of them
                // must come to read_line, none may be passed over.
                auto stops_at = [&](const text::Line& l) {
                    return l.has_end && !l.text.empty() && (*table)[static_cast<unsigned char>(l.text[0])];
                };
                std::vector<std::string> stop_lines, stop_lines_read;
                // Set while the line read last was a piece without its end. What follows then
                // continues a line, so a stop character at its front does not begin one and is not
                // recorded.
                bool piece = false;
                while (one.read_line(line)) {
                    if (stops_at(line) && !piece) stop_lines.emplace_back(line.text);
                    piece = !line.has_end;
                    one_out.write_line(line);
                    ++one_count;
                }
                piece = false;
                for (;;) {
                    // Passing comes first, then a single read_line takes whatever the run stopped
                    // at. Each round therefore moves on even when nothing was passed, and
                    // read_line alone decides when the text is over.
                    std::uint64_t passed = runs.pass_lines(*table, max, copy ? &run_out : nullptr);
                    run_count += passed;
                    if (passed > 0) piece = false;
                    if (!runs.read_line(line)) break;
                    // Unbounded, pass_lines leaves only the lines it must: those
                    // that begin with a stop character, and pieces of long ones.
                    if (max == UINT64_MAX && line.has_end) {
                        EXPECT_TRUE(stops_at(line)) << "left: " << line.text.substr(0, 20);
                    }
                    if (stops_at(line) && !piece) stop_lines_read.emplace_back(line.text);
                    piece = !line.has_end;
                    // Lines read singly go to the same writer as the passed ones, which keeps the
                    // output in the order of the text.
                    run_out.write_line(line);
                    ++run_count;
                }
                // Both writers may still hold bytes in their blocks, so they are flushed before
                // the sinks are compared.
                one_out.flush();
                run_out.flush();
                // When runs are only counted, run_sink holds just the lines that read_line
                // delivered, so the bytes are compared only after copying.
                if (copy) {
                    EXPECT_SAME_BYTES(run_sink.bytes, one_sink.bytes);
                }
                EXPECT_EQ(run_count, one_count);
                EXPECT_EQ(stop_lines_read, stop_lines);
            }
        }
    }
}

TEST(TextReader, PassingLinesInRunsEqualsReadingThemOneByOne) {
    const std::string long_line(1500, 'L');
    // Gathers the edge cases: stop characters at the front, an empty line, a line beginning with a
    // CR, lengths of 1022 and 1023, and a last line without an end. The 1500 character line comes
    // as pieces of 1023 and 477. Read one by one, the text gives 14 results.
    const std::string text = "a\r\nb\nZone,1\r\n\r\n;c\r\n" + long_line + "\r\nH\r\n,1\r\n\rx\r\n" +
                             std::string(1022, 'y') + "\r\n" + std::string(1023, 'w') + "\n" + "last";
    std::array<bool, 256> stop{};
    stop['Z'] = stop[';'] = true;
    for (std::size_t chunk : {1, 3, 700, 5000}) {
        // 1 and 2 cut the runs short; 100 is more than the text has lines, so it never limits one.
        for (std::uint64_t max : {1, 2, 100}) {
            SCOPED_TRACE(std::to_string(chunk) + " " + std::to_string(max));
            MemorySource one_source(text, chunk), run_source(text, chunk);
            MemorySink one_sink, run_sink;
            text::TextReader one(one_source, 4096), runs(run_source, 4096);
            text::TextWriter one_out(one_sink), run_out(run_sink);
            text::Line line;
            std::uint64_t one_count = 0, run_count = 0;
            while (one.read_line(line)) {
                one_out.write_line(line);
                ++one_count;
            }
            for (;;) {
                run_count += runs.pass_lines(stop, max, &run_out);
                if (!runs.read_line(line)) break;
                run_out.write_line(line);
                ++run_count;
            }
            one_out.flush();
            run_out.flush();
            EXPECT_EQ(run_sink.bytes, one_sink.bytes);
            EXPECT_EQ(run_count, one_count);
        }
    }
}

}  // namespace
