#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/line_search.h"
#include "common/text_stream.h"
#include "tests/memory_streams.h"

namespace {

using test_streams::MemorySource;

constexpr auto z_first = [] {
    std::array<bool, 256> marks{};
    marks['Z'] = true;
    return marks;
}();

// The line "Z<key>..." a search accepts, and what a reader reading from
// begin on finds: where it begins and how many lines come before it.
bool accepted(const frame::Line& line, const std::string& key) {
    return line.text.size() > key.size() && line.text[0] == 'Z' && line.text.substr(1, key.size()) == key;
}

frame::LineFound read_in_order(const std::string& bytes, std::uint64_t begin, const std::string& key, bool fails) {
    MemorySource source(bytes.substr(begin), 4096, fails);
    frame::TextReader reader(source);
    frame::LineFound result;
    frame::Line line;
    for (;;) {
        const std::uint64_t at = begin + reader.consumed();
        if (!reader.read_line(line)) break;
        if (accepted(line, key)) {
            result.found = true;
            result.offset = at;
            return result;
        }
        ++result.lines_before;
    }
    result.failed = reader.failed();
    if (result.failed) result.lines_before = 0;
    return result;
}

// Text of every awkward kind: lines over 1023 characters and over a part,
// CR LF and LF and lone CRs, lines that begin with the letter looked for
// inside a long line's pieces.
std::string awkward_text(std::mt19937& random, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        const unsigned pick = random() % 100;
        std::string line;
        if (pick < 3) {
            line = std::string(1023 * (1 + random() % 3) + random() % 3 - 1, 'x');
            if (line.size() > 1023) line[1023] = 'Z';  // a piece that begins with Z
        } else if (pick < 5) {
            line = std::string(5000 + random() % 20000, 'y');
        } else if (pick < 15) {
            line = "Z" + std::to_string(random() % 40);
        } else {
            line = std::string(random() % 80, 'a');
            if (!line.empty() && random() % 5 == 0) line[random() % line.size()] = '\r';
        }
        text += line + (random() % 3 == 0 ? "\n" : "\r\n");
    }
    return text;
}

// Searched in parts at once, a text gives the line a reader reading it in
// order finds, and the count of lines before it, whatever falls at the
// parts' edges: a long line, a CR LF, a 0x1A, the end, a read error.
TEST(LineSearch, FindsWhatAReaderInOrderFinds) {
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        std::string text = awkward_text(random, 20000 + random() % 300000);
        if (round % 4 == 1) text[random() % text.size()] = 0x1A;
        if (round % 4 == 2) text += "Z7 and no line end";
        const bool fails = round % 5 == 3;
        for (const std::string key : {"7", "39", "none"}) {
            for (unsigned parts : {1u, 2u, 4u, 9u}) {
                const std::uint64_t begin = round % 2 ? 0 : text.find('\n') + 1;
                SCOPED_TRACE("round " + std::to_string(round) + " key " + key + " parts " + std::to_string(parts));
                MemorySource source(text, 1000 + round * 997, fails);
                frame::LineSearch search{begin,    text.size(),
                                         &z_first, [&](const frame::Line& line) { return accepted(line, key); },
                                         parts,    [] { return std::string("the reason"); }};
                const frame::LineFound got = frame::find_line(source, search);
                const frame::LineFound expected = read_in_order(text, begin, key, fails);
                EXPECT_EQ(got.found, expected.found);
                EXPECT_EQ(got.failed, expected.failed);
                EXPECT_EQ(got.failure_reason, expected.failed ? "the reason" : "");
                if (expected.found) {
                    EXPECT_EQ(got.offset, expected.offset);
                }
                if (!expected.failed) {
                    EXPECT_EQ(got.lines_before, expected.lines_before);
                }
            }
        }
    }
}

}  // namespace
