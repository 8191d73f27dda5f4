/*
 * Checks the listing's fixed-width rows, the field split they are built from and the scanner that
 * hands lines over with their commas marked. Rows written out by hand pin down the plain node_row,
 * which then serves as the expected value for the faster row builders. In the same way the
 * mask-based split is held to the byte-by-byte one, and the scanner's lines to those of the text
 * reader. The random generators have constant seeds, so a failing input comes up again on the next
 * run, and the traces print what is needed to find it.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/text/byte_mask.h"
#include "mirask/selection.h"
#include "tests/memory_streams.h"
#include "vardus/line_scan.h"
#include "vardus/listing.h"

namespace {

// format_node_line over a line in a buffer it may read 192 bytes of, into a
// row whose bytes past the slack must stay as they were.
std::string node_line(const char* net, const std::string& line) {
    // The padding grows three bytes at a time, so the buffer ends 192 to 194 bytes past the line.
    // Its commas and underscores would turn up in the row if a builder went by the bytes instead
    // of the view's length.
    std::string readable = line;  // what follows looks like fields: none of it may show
    while (readable.size() < line.size() + 192) readable += "x_,";
    // The filler byte appears in no expected row, so a write beyond the slack changes one of the
    // last 8 bytes and is noticed.
    std::string row(vardus::node_line_size + vardus::node_line_slack + 8, '\x01');
    vardus::format_node_line(row.data(), vardus::row_net(net), std::string_view(readable.data(), line.size()));
    EXPECT_EQ(row.substr(vardus::node_line_size + vardus::node_line_slack), std::string(8, '\x01'));
    // The slack may hold leftovers of wide writes, so only the line proper is handed back for
    // comparison.
    return row.substr(0, vardus::node_line_size);
}

// Each border is a single byte, so size() counts columns. The borders leave 12, 23, 14, 16 and 7
// columns between them, and with the six borders and the leading blank that makes 79.
TEST(Listing, EveryRowIs79CharactersWithItsBordersInPlace) {
    struct Row {
        const char* name;
        std::string row;
        std::string expected_at;
    };  // bytes at 2,15,39,54,71,79
    const Row rows[] = {
        {"top border", vardus::top_border(), "\xC9\xCB\xCB\xCB\xCB\xBB"},
        {"title row", vardus::title_row(), "\xBA\xBA\xBA\xBA\xBA\xBA"},
        {"header rule", vardus::header_rule(), "\xCC\xCE\xCE\xCE\xCE\xB9"},
        {"separator row", vardus::separator_row(), "\xC3\xC5\xC5\xC5\xC5\xB4"},
        {"footer rule", vardus::footer_rule(), "\xC3\xC1\xC1\xC1\xC1\xB4"},
        {"node row", vardus::node_row("105", vardus::split_node_line(",1,A,B,C,D,E")), "\xB3\xB3\xB3\xB3\xB3\xB3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // This has to stop the test on a mismatch, since the lookups below index up to byte 78.
        ASSERT_EQ(r.row.size(), 79u);
        EXPECT_EQ(r.row[0], ' ');
        std::string at;
        // Columns are counted from 1, string indexes from 0.
        for (std::size_t pos : {2, 15, 39, 54, 71, 79}) at += r.row[pos - 1];
        EXPECT_EQ(at, r.expected_at);
    }
    // These two rows run across the full width, so columns 3 to 78 must be free of the vertical
    // border that divides the node rows.
    for (const std::string& r : {vardus::credit_row(), vardus::bottom_border()}) {
        ASSERT_EQ(r.size(), 79u);
        for (std::size_t pos = 3; pos < 79; ++pos) EXPECT_NE(r[pos - 1], '\xB3') << pos;
    }
    EXPECT_EQ(vardus::credit_row().substr(0, 6), " \xB3    ");
    EXPECT_EQ(vardus::credit_row().substr(73), "     \xB3");
    EXPECT_EQ(vardus::bottom_border(), " \xC0" + std::string(76, '\xC4') + "\xD9");
    EXPECT_EQ(vardus::top_border().substr(0, 15), " \xC9" + std::string(12, '\xCD') + "\xCB");
    EXPECT_EQ(vardus::title_row(),
              " \xBA Address    \xBA Name                  \xBA Location     \xBA Telephone      \xBA Baud  \xBA");
}

// A field starts after one blank and is cut to its column: 11 characters of address, 22 of name,
// 13 of location, 15 of telephone and 5 of baud rate. Underscores become blanks in name and
// location but stay in telephone and baud rate. The field between location and telephone is split
// off but not shown. In ",3,,Name,,Loc,Op,Tel" the empty fields are skipped, so Loc is still the
// location and only the baud rate is left blank.
TEST(Listing, NodeRowsCutAndBlankTheirFields) {
    struct Row {
        const char* net;
        const char* line;
        const char* expected;
    };
    const Row rows[] = {
        {"105", ",1,Lantern_BBS,Pine_Crest,Ann_Op,7-555-1001,33600,CM",
         " \xB3 105/1      \xB3 Lantern BBS           \xB3 Pine Crest   \xB3 7-555-1001     \xB3 33600 \xB3"},
        {"105", ",2,Two__Blanks_,Ends_In_,Op,1,2",
         " \xB3 105/2      \xB3 Two  Blanks           \xB3 Ends In      \xB3 1              \xB3 2     \xB3"},
        // The longest address and baud rate whole; what is longer is cut.
        {"12345", ",123456,A_name_of_thirty_characters,Location_Longer_Than_Sixteen,Op,+1-555-0000-00000,123456",
         " \xB3 12345/12345\xB3 A name of thirty chara\xB3 Location Long\xB3 +1-555-0000-000\xB3 12345 \xB3"},
        {"1234", ",5020,Name,Location,Op,Tel,14400",
         " \xB3 1234/5020  \xB3 Name                  \xB3 Location     \xB3 Tel            \xB3 14400 \xB3"},
        {"", ",3,,Name,,Loc,Op,Tel",  // empty fields take no place
         " \xB3 /3         \xB3 Name                  \xB3 Loc          \xB3 Tel            \xB3       \xB3"},
        {"7", ",4",
         " \xB3 7/4        \xB3                       \xB3              \xB3                \xB3       \xB3"},
        {"7", ",,,",
         " \xB3 7/         \xB3                       \xB3              \xB3                \xB3       \xB3"},
        {"7", ",5,Tel_Keeps_Underscores,L,O,1_2,9_6",
         " \xB3 7/5        \xB3 Tel Keeps Underscores \xB3 L            \xB3 1_2            \xB3 9_6   \xB3"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(vardus::node_row(r.net, vardus::split_node_line(r.line)), r.expected) << r.line;
        // The built line is the plain row plus CR LF, so node_line_size has to be 81 for this to
        // hold.
        EXPECT_EQ(node_line(r.net, r.line), std::string(r.expected) + "\r\n") << r.line;
    }
}

// The same through one of the row builders, with the commas found by the
// portable byte mask.
std::string node_line_by(const vardus::RowKernel& kernel, const char* net, const std::string& line) {
    std::string readable = line;
    while (readable.size() < line.size() + 192) readable += "x_,";
    std::string row(vardus::node_line_size + vardus::node_line_slack + 8, '\x01');
    // The masks are taken over 128 bytes however short the line is, which the padding makes
    // possible. They therefore also mark commas behind the line: for ",1" bit 0 is the line's own,
    // while bit 4 comes from the padding and must not end a field.
    kernel.format(row.data(), vardus::row_net(net), std::string_view(readable.data(), line.size()),
                  text::byte_mask_portable(readable.data(), ','), text::byte_mask_portable(readable.data() + 64, ','));
    EXPECT_EQ(row.substr(vardus::node_line_size + vardus::node_line_slack), std::string(8, '\x01'));
    return row.substr(0, vardus::node_line_size);
}

// Every row builder, and the one format_node_line takes, agrees with the
// plain row for lines of every length, nets of every size and fields of
// every width, and writes nothing past its slack.
TEST(Listing, NodeLinesAgreeWithTheirPlainRowsAtEveryLength) {
    std::mt19937 random(29);
    const char* const nets[] = {"", "1", "105", "1234", "12345"};
    // Lengths go well past 128, where the two comma masks end.
    for (std::size_t length = 1; length <= 200; ++length) {
        for (int round = 0; round < 30; ++round) {
            std::string line(length, 'a');
            // The modulus picks how much of the alphabet is in use: 5 gives one comma in five
            // characters, 6 two in six, 7 two in seven and the dash as well.
            for (char& c : line) c = "ab_9,,-"[random() % (5 + round % 3)];
            // A node line has an empty keyword, so it begins with a comma. This needs a length of
            // at least 1, where the loop starts.
            line[0] = ',';
            // Five nets against three alphabets repeat after 15 rounds, so 30 rounds meet each
            // pairing twice at each length.
            const char* net = nets[round % 5];
            SCOPED_TRACE(std::string(net) + " " + line);
            std::string expected = vardus::node_row(net, vardus::split_node_line(line)) + "\r\n";
            ASSERT_EQ(node_line(net, line), expected);
            for (const auto& kernel : vardus::row_kernels())
                ASSERT_EQ(node_line_by(kernel, net, line), expected) << kernel.name;
        }
    }
}

// The masks cover 128 bytes in two words: fields across byte 64, ending at
// byte 127 or beginning at 128 split as byte by byte.
TEST(Listing, FieldSplitAgreesWithTheByteByByteFormAtEveryLength) {
    auto same = [](const vardus::NodeFields& a, const vardus::NodeFields& b) {
        return a.number == b.number && a.name == b.name && a.location == b.location && a.sysop == b.sysop &&
               a.telephone == b.telephone && a.baud == b.baud;
    };
    std::mt19937 random(17);
    for (std::size_t length = 0; length <= 160; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string line(length, 'a');
            // Short fields and runs of commas, more of them in some rounds.
            for (char& c : line)
                if (random() % (2 + round % 6) == 0) c = ',';
            SCOPED_TRACE(line);
            vardus::NodeFields fast = vardus::split_node_line(line), slow = vardus::split_node_line_by_bytes(line);
            ASSERT_TRUE(same(fast, slow));
            // The keyword split must give the first two non-empty fields of the same line, which
            // the node split calls number and name.
            auto keyword = vardus::split_keyword_line(line);
            ASSERT_EQ(keyword.keyword, slow.number);
            ASSERT_EQ(keyword.number, slow.name);
        }
    }
    // 128 bytes: "b" the first byte of the second word, "d" the last byte.
    const std::string full = std::string(63, 'a') + ",b," + std::string(60, 'c') + ",d";
    // The commas stand at bytes 63, 65 and 126. The first is the top bit of the low word, the
    // second is bit 1 of the high word, and the last field is ended by the end of the text and not
    // by a comma.
    auto f = vardus::split_node_line(full);
    EXPECT_EQ(f.number, std::string(63, 'a'));
    EXPECT_EQ(f.name, "b");
    EXPECT_EQ(f.location, std::string(60, 'c'));
    EXPECT_EQ(f.sysop, "d");
}

// Each call takes one field off the front of the cursor and moves it past the delimiter. A call on
// an empty cursor gives an empty field, which is why "1:105" is expected to yield a third one. A
// line end is no delimiter and stays in its field.
TEST(NextField, SplitsAtEachDelimiter) {
    struct Row {
        const char* text;
        const char* delimiters;
        std::vector<std::string> fields;
    };
    const Row rows[] = {
        {"1:105", ":", {"1", "105", ""}},           {"1:105:7", ":", {"1", "105", "7"}}, {":105", ":", {"", "105", ""}},
        {"Host,105\n", ",", {"Host", "105\n", ""}}, {",,1,", ",", {"", "", "1", ""}},    {"", ",", {"", ""}},
    };
    for (const auto& r : rows) {
        std::string_view cursor = r.text;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < r.fields.size(); ++i) got.emplace_back(mirask::next_field(cursor, r.delimiters));
        EXPECT_EQ(got, r.fields) << r.text;
        EXPECT_TRUE(cursor.empty()) << r.text;
    }
}

// The lines as the listing takes them from the text reader: of a line over
// 1023 characters its first 1023 characters alone.
std::vector<std::string> reader_lines(const std::string& text) {
    test_streams::MemorySource source(text, 4096);
    text::TextReader reader(source);
    std::vector<std::string> lines;
    text::Line line;
    bool continuing = false;
    while (reader.read_line(line)) {
        if (!continuing) lines.emplace_back(line.text);
        // A full piece without a line end means the next piece belongs to the same line. A line of
        // 2500 characters comes as 1023, 1023 and 454: the first is kept, the other two are
        // skipped, and the short one clears the flag for the next line.
        continuing = !line.has_end && line.text.size() == text::line_capacity;
    }
    return lines;
}

// Texts with lines of every length around the 1023-character limit, CRs
// alone and before LFs, and long lines that span several blocks.
std::vector<std::string> awkward_texts() {
    std::vector<std::string> texts = {"", "\n", "\r\n", "a", "a\r", ",1,A\r\n\x1A,2,B\r\n", "x\n\x1A"};
    std::mt19937 random(16);
    const char alphabet[] = ",,,,aB\r";
    for (int t = 0; t < 40; ++t) {
        std::string text;
        for (int l = 0; l < 30; ++l) {
            // The lengths lie on both sides of the 64-byte word, the 128 bytes the masks cover,
            // the line limit and twice that limit.
            const std::size_t lengths[] = {0,    1,    5,    63,   64,   127,  128,  129,
                                           1021, 1022, 1023, 1024, 1025, 2046, 2047, 5000};
            std::size_t length = lengths[random() % std::size(lengths)];
            // The terminating NUL is left out of the draw. Four of the seven characters are
            // commas, so the masks are densely filled.
            for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
            text += random() % 3 == 0 ? "\n" : "\r\n";
        }
        // After a CR LF this leaves a CR as the text's last byte.
        if (t % 4 == 1) text.pop_back();  // a last line without its LF
        if (t % 8 == 2) text.insert(random() % text.size(), 1, '\x1A');
        texts.push_back(text);
    }
    return texts;
}

TEST(LineScanner, GivesTheTextReadersLinesWithTheirCommasAcrossEveryBlockBoundary) {
    const auto texts = awkward_texts();
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::vector<std::string> expected = reader_lines(texts[t]);
        // The read size and the block size vary independently, so line ends, CR LF pairs and long
        // lines fall at different places in a block, down to reads of a single byte.
        for (std::size_t chunk : {1, 7, 64, 1000, 100000}) {
            for (std::size_t block : {64, 192, 1088, 128 * 1024}) {
                SCOPED_TRACE("text " + std::to_string(t) + ", reads of " + std::to_string(chunk) + ", block " +
                             std::to_string(block));
                test_streams::MemorySource source(texts[t], chunk);
                vardus::LineScanner scanner(source, block);
                std::vector<std::string> lines;
                bool commas_right = true;
                ASSERT_TRUE(scanner.scan([&](const vardus::ScannedLine& line) {
                    lines.emplace_back(line.text);
                    // Only the first 128 bytes have a bit in the masks. Bits beyond a shorter
                    // line's end are not looked at here.
                    for (std::size_t i = 0; i < std::min<std::size_t>(line.text.size(), 128); ++i) {
                        const std::uint64_t word = i < 64 ? line.commas_low : line.commas_high;
                        // Byte 70, for example, is bit 6 of commas_high. Both directions count: a
                        // missing comma and a bit set on another character each clear the flag.
                        commas_right &= ((word >> (i % 64) & 1) != 0) == (line.text[i] == ',');
                    }
                    return true;
                }));
                EXPECT_TRUE(commas_right);
                ASSERT_EQ(lines, expected);
            }
        }
    }
}

TEST(LineScanner, StopsWhereTheTakerRefusesAndReportsAReadError) {
    const std::string text = "a\nb\nc\n";
    test_streams::MemorySource source(text, 1);
    vardus::LineScanner scanner(source, 64);
    std::vector<std::string> lines;
    // A refusal ends the scan early but is no failure, so the result is still true. The refused
    // line has been handed over already, and "c" is not.
    EXPECT_TRUE(scanner.scan([&](const vardus::ScannedLine& line) {
        lines.emplace_back(line.text);
        return line.text != "b";
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));

    test_streams::MemorySource failing(text, 2, true);
    vardus::LineScanner failed(failing, 64);
    lines.clear();
    // The lines before the read error are handed over as usual, so only the return value tells a
    // broken input from a complete one.
    EXPECT_FALSE(failed.scan([&](const vardus::ScannedLine& line) {
        lines.emplace_back(line.text);
        return true;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
