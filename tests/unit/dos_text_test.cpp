#include <gtest/gtest.h>

#include <string>

#include "common/text/dos_text.h"

namespace {

// The bytes that take_text_before_end hands on, joined, for a 0x1A at every
// place around the pieces it searches in, and for none.
TEST(DosText, TheTextBeforeTheFirstEndMarkIsHandedOnWhole) {
    std::string data(100 * 1024, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
    for (std::size_t mark : {std::size_t{0}, std::size_t{1}, std::size_t{32767}, std::size_t{32768}, std::size_t{32769},
                             std::size_t{65536}, data.size() - 1, data.size()}) {
        std::string bytes = data;
        if (mark < bytes.size()) {
            bytes[mark] = text::end_of_text;
            bytes[bytes.size() - 1] = text::end_of_text;  // only the first one counts
        }
        std::string taken;
        const bool ended = text::take_text_before_end(bytes.data(), bytes.size(), [&](const char* p, std::size_t n) {
            EXPECT_GT(n, 0u);
            taken.append(p, n);
        });
        EXPECT_EQ(ended, mark < bytes.size()) << mark;
        EXPECT_EQ(taken, bytes.substr(0, mark)) << mark;
    }
}

TEST(DosText, TheFirstUntranslatedLineIsAtMost1023Bytes) {
    struct Row {
        std::size_t lf;  // where the LF lies, none past the data
        std::size_t size;
        text::RawLine line;
    };
    const Row rows[] = {
        {0, 10, {1, true}},          {5, 10, {6, true}},    {1022, 2000, {1023, true}},
        {1023, 2000, {1023, false}}, {99, 50, {50, false}}, {99, 0, {0, false}},
    };
    for (const auto& r : rows) {
        std::string bytes(r.size, 'a');
        if (r.lf < r.size) bytes[r.lf] = '\n';
        const text::RawLine line = text::first_raw_line(bytes.data(), bytes.size());
        EXPECT_EQ(line.length, r.line.length) << r.lf << " " << r.size;
        EXPECT_EQ(line.has_end, r.line.has_end) << r.lf << " " << r.size;
    }
}

}  // namespace
