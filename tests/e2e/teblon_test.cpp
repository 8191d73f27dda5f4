// TEBLON end to end: the name line, the glyph cadence, the verdict and its
// exit status.
#include <utility>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

const std::string& banner = harness::teblon_banner;

// Only data goes into the CRC. The bytes in after are appended behind it, which lets a row add a
// 0x1A without changing the number in the first line.
std::string with_crc(const std::string& data, const std::string& after = "") {
    return harness::with_crc(";A Test Nodelist -- Day number 074", data) + after;
}

// Each check() overwrites this, so an expected text must be built from it before the next call.
std::string scratch;  // the nodelist directory of the last check

// Runs TEBLON in a new directory that holds the given files. The directory is compared with files
// afterwards, so a file added, lost or changed fails the calling test, as does any standard
// output. The default console is a file, so callers that pass none expect the log form, without
// backspaces or glyphs.
harness::Result check(const std::map<std::string, std::string>& files, std::vector<std::string> args = {},
                      harness::Stream console = harness::Stream::file) {
    harness::ScratchDir dir;
    scratch = dir.path();
    for (const auto& [name, bytes] : files) harness::write_file(dir / name, bytes);
    harness::Invocation invocation{TEBLON_BIN, std::move(args), dir.path(), {{"TAVO", dir.path()}}, ""};
    invocation.error_stream = console;
    auto result = harness::run(invocation);
    EXPECT_EQ(harness::snapshot(dir.path()), files) << "TEBLON only reads";
    EXPECT_EQ(result.out, "");
    return result;
}

// The detail line of a failed check.
std::string crcs(const std::string& named, const std::string& computed) {
    // Both parameters are strings, so a swap still compiles: first the number the file names, then
    // the one its data gives.
    return "  the first line names the CRC " + named + ", the data gives " + computed + "\n";
}

// The details of a first line that names no CRC, as it reads.
std::string no_crc(const std::string& reads) {
    // The parameter is a whole phrase, because an empty file has no line to quote.
    return "  no CRC in the first line: " + reads +
           "\n  a nodelist's first line ends in \": \" and the five digits of its CRC\n";
}

struct Case {
    const char* name;
    std::string nodelist;
    int status;
    std::string err;  // after the banner and the name line, on a screen
};

TEST(Teblon, Verdicts) {
    const std::string x10000(10000, 'x');
    // The rows fit a field of five characters that stands before the line's last two bytes. In ";A
    // 04634" with CR LF that is 04634; in the nine bytes ";A  00000" it is two blanks and 000,
    // which reads as 0; in the ten bytes ";A : 00000" it is ": 000", no number. 99999 is held to
    // 16 bits: 99999 - 65536 = 34463. Glyphs come every 10000 data bytes, so 50000 bytes show
    // five, the fifth being the first one again.
    const Case cases[] = {
        {"the two-line example", ";A 04634\r\nabc\r\n", 0, "\bok\n"},
        {"0x1A after the data", ";A 04634\r\nabc\r\n\x1A", 0, "\bok\n"},
        {"bytes after the 0x1A do not count",
         ";A 04634\r\nabc\r\n\x1A"
         "more\r\n",
         0, "\bok\n"},
        {"a 0x1A inside the first line does not end the data", ";A \x1A 04634\r\nabc\r\n", 0, "\bok\n"},
        {"a wrong CRC", ";A 04635\r\nabc\r\n", 255, "\bFAILED CHECK!\n" + crcs("04635", "04634")},
        {"nothing after the first line, field 00000", ";A header : 00000\r\n", 0, "\bok\n"},
        {"nothing after the first line, other field", ";A header : 00001\r\n", 255,
         "\bFAILED CHECK!\n" + crcs("00001", "00000")},
        {"one line without a line end, its field a blank and digits", ";A  00000", 0, "\bok\n"},
        // A first line whose field holds no number names no CRC: no
        // nodelist, whatever the data gives.
        {"an empty file", "", 255, "\bFAILED CHECK!\n" + no_crc("the file is empty")},
        {"a lone 0x1A", "\x1A", 255, "\bFAILED CHECK!\n" + no_crc("it reads \"\\x1A\"")},
        {"a word", "hello\r\n", 255, "\bFAILED CHECK!\n" + no_crc("it reads \"hello\"")},
        {"a short first line", ";A\r\n", 255, "\bFAILED CHECK!\n" + no_crc("it reads \";A\"")},
        {"a short first line before data", ";A\r\nabc\r\n", 255, "\bFAILED CHECK!\n" + no_crc("it reads \";A\"")},
        {"the published form cut before its line end", ";A : 00000", 255,
         "\bFAILED CHECK!\n" + no_crc("it reads \";A : 00000\"")},
        {"99999 stands for 34463", with_crc("").substr(0, 0) + ";A : 99999\r\n" + "", 255,
         "\bFAILED CHECK!\n" + crcs("34463", "00000")},
        {"9999 data bytes: no glyph", with_crc(std::string(9999, 'x')), 0, "\bok\n"},
        {"10000 data bytes: one glyph", with_crc(x10000), 0, "\b\\\bok\n"},
        {"40000: four glyphs, the last a hyphen", with_crc(std::string(40000, 'x')), 0, "\b\\\b|\b/\b-\bok\n"},
        {"the counter starts over at 40000", with_crc(std::string(50000, 'x')), 0, "\b\\\b|\b/\b-\b\\\bok\n"},
        {"the 0x1A is not counted", with_crc(std::string(9999, 'x'), "\x1A"), 0, "\bok\n"},
    };
    for (auto console : harness::screen_and_log())
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto result = check({{"nodelist.074", c.nodelist}}, {}, console);
            EXPECT_EQ(result.status, c.status);
            // The rows spell out what a screen shows, so shown_on() has to fit the whole expected
            // text to the console in use.
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(harness::shown_on(console, banner + "\nnodelist.074\n" + c.err)));
        }
}

TEST(Teblon, ALogGetsTheVerdictWithoutGlyphs) {
    for (auto console : {harness::Stream::pipe, harness::Stream::file}) {
        // 40000 data bytes give four glyphs on a screen. The expected texts are written out here,
        // so they do not lean on shown_on().
        auto passed = check({{"nodelist.074", with_crc(std::string(40000, 'x'))}}, {}, console);
        EXPECT_EQ(passed.status, 0);
        EXPECT_EQ(harness::visible(passed.err), harness::visible(banner + "\nnodelist.074\nok\n"));
        auto failed = check({{"nodelist.074", ";A 04635\r\nabc\r\n"}}, {}, console);
        EXPECT_EQ(failed.status, 255);
        EXPECT_EQ(harness::visible(failed.err),
                  harness::visible(banner + "\nnodelist.074\nFAILED CHECK!\n" + crcs("04635", "04634")));
    }
}

TEST(Teblon, LongFirstLineIsCutAndItsRestIsData) {
    // 1016 bytes of text, the field " 00000" plus one more byte: the 1023rd byte.
    std::string first = ";" + std::string(1015, 'h') + ": " + "00000";  // 1023 bytes
    std::string rest = "tail of the first line\r\nabc\r\n";
    // The CRC covers the bytes from the 1024th on. No line end stands between line and rest, yet
    // the cut is expected there, with "tail of the first line" counted as data. Two blanks fill
    // the place of CR LF: 1016 + 5 + 2 = 1023.
    std::string line = first.substr(0, 1016) + harness::crc_field(rest) + "  ";  // field at 1016..1020 of 1023
    ASSERT_EQ(line.size(), 1023u);
    auto result = check({{"nodelist.074", line + rest}});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
}

TEST(Teblon, FindsTheNewestAndReportsWhatIsMissing) {
    {
        // Reading nodelist.067 would fail the check, since no data gives 00000 and not 00001.
        // Status 0 therefore shows that 074 was taken.
        auto result = check({{"nodelist.067", ";A 00001\r\n"}, {"NODELIST.074", ";A 04634\r\nabc\r\n"}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner + "\nnodelist.074\nok\n"));
    }
    {
        auto result = check({{"nodediff.074", "x"}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\nNodelist not found!\n  " + scratch + "/ holds no nodelist.NNN\n"));
    }
    {
        // The extension is no day number, so the run is expected to go on to nodelist.000 and fail
        // to open it. With no nodelist of any kind, as in the block above, no name line appears.
        auto result = check({{"nodelist.bak", "x"}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(
            harness::visible(result.err),
            harness::visible(banner + "\nnodelist.000\nnodelist.000 not found!\n  " + scratch +
                             "/nodelist.000: No such file or directory\n  " + scratch + "/ holds no nodelist.NNN\n"));
    }
    // Any argument is one too many: the first is named.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"x"}, {"-d", "y"}}) {
        // The nodelist is a good one, so only the argument can cause status 1. check() moves from
        // its own copy of args, which leaves args[0] usable below.
        auto result = check({{"nodelist.074", ";A 04634\r\nabc\r\n"}}, args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\nusage: TEBLON\nSET TAVO=<path_of_files>\n  \"" + args[0] +
                                   "\" not understood\n"));
    }
}

}  // namespace
