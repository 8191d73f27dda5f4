// MIRASK end to end: the extract file of each kind of segment, the argument
// forms, a net the list lacks, and the spinner's two speeds.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;

const std::string& banner = harness::mirask_banner;
// This longer form, with the SET line, answers a wrong number of arguments. A single argument
// without a usable zone and net gets the shorter network error further down.
const std::string usage_lines = "\nusage: MIRASK <zone>:<net>\nSET TAVO=<path_of_files>\n";

// Lines joined with CR LF.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

const std::string list = crlf({
    ";A Test Nodelist -- Day number 074 : 00000",
    "Host,105,Early_Host_Before_Its_Zone",
    "Zone,1,Zone_One",
    ",1,Zone_Node",
    "Region,10,Region_Ten",
    ",1,Region_Node",
    "Host,105,Net_105",
    ",1,Node_105_1",
    ";S a comment inside the net",
    "Hub,2,Node_105_2",
    "host,3,Lower_Case_Keyword",
    "Host,106,Net_106",
    ",1,Node_106_1",
    "Region,11,Region_Eleven",
    "Host,107,Net_107",
    "Zone,2,Zone_Two",
    ",2,Zone_Two_Node",
    ";S a comment inside the zone's own net",
    ",3,Zone_Two_Node_3",
    "Region,2,Region_Two",
    "Host,200,Net_200",
    ",1,Node_200_1",
    "Zone,4,Zone_Four",
    ",1,Node_4_1",
    "Zone,3,Zone_Three",
    "Host,108,Net_108_In_Zone_3",
    ",1,Node_108_1",
});

struct Case {
    const char* argument;
    std::string extract;   // the extract file's bytes
    std::string progress;  // what stands between "Looking for Net" and "\bdone!\n" on a screen
};

TEST(Mirask, SegmentsAsTheStateTableSelectsThem) {
    const Case cases[] = {
        {"1:105", crlf({"Host,105,Net_105", ",1,Node_105_1", "Hub,2,Node_105_2", "host,3,Lower_Case_Keyword"}),
         "\bwriting...  \b|"},  // line 10, backwards
        {"1:10",
         crlf({"Zone,1,Zone_One", "Region,10,Region_Ten", ",1,Region_Node", "Host,105,Net_105", ",1,Node_105_1",
               "Hub,2,Node_105_2", "host,3,Lower_Case_Keyword", "Host,106,Net_106", ",1,Node_106_1"}),
         "\bwriting...  \b|"},
        {"1:107", crlf({"Host,107,Net_107"}), "\bwriting...  "},
        // The zone's own net: its Zone line and the nodes after it, to the
        // first Region line (not Region 2), a Host line or the next Zone line.
        {"2:2", crlf({"Zone,2,Zone_Two", ",2,Zone_Two_Node", ",3,Zone_Two_Node_3"}),
         "\bwriting...  \b\\"},  // line 20 ends the segment and still shows its glyph
        {"1:1", crlf({"Zone,1,Zone_One", ",1,Zone_Node"}), "\bwriting...  "},
        {"3:3", crlf({"Zone,3,Zone_Three"}), "\bwriting...  "},
        {"4:4", crlf({"Zone,4,Zone_Four", ",1,Node_4_1"}), "\bwriting...  "},
        {"2:200", crlf({"Host,200,Net_200", ",1,Node_200_1"}), "\bwriting...  "},
        {"3:108", crlf({"Host,108,Net_108_In_Zone_3", ",1,Node_108_1"}), "\bwriting...  "},
        {"2:108", crlf({"Host,108,Net_108_In_Zone_3", ",1,Node_108_1"}), "\bwriting...  "},  // a later zone's net
    };
    for (auto console : harness::screen_and_log())
        for (const auto& c : cases) {
            SCOPED_TRACE(c.argument);
            harness::ScratchDir dir;
            harness::write_file(dir / "nodelist.074", list);
            harness::Invocation invocation{MIRASK_BIN, {c.argument}, dir.path(), {{"TAVO", dir.path()}}, ""};
            invocation.error_stream = console;
            auto result = harness::run(invocation);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, "");
            std::string arg = c.argument;
            std::string zone = arg.substr(0, arg.find(':')), net = arg.substr(arg.find(':') + 1);
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(harness::shown_on(
                          console, banner + "\nLooking for Net " + arg + "...\n" + c.progress + "\bdone!\n")));
            std::string name = zone + "_" + net + ".074";
            EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", list}, {name, c.extract}}));
        }
}

// A command line that names no net ends before any file is opened: a
// leftover that the opening of the extract would remove is still there.
TEST(Mirask, ArgumentsThatAreNoZoneAndNetNumbers) {
    SKIP_FOR_WINDOWS_PROGRAMS("the arguments as a POSIX shell passes them: blanks, an empty one, a control byte");
    const Files before{{"nodelist.074", list}, {".mirask.tmp.00000000000000aa", "left by a killed run"}};
    const Files after{{"nodelist.074", list}, {".mirask.tmp.<run>", "left by a killed run"}};
    const std::string network_error = "\nNetwork error!\nusage: MIRASK <zone>:<net>\n";
    struct Row {
        std::vector<std::string> arguments;
        std::string err;  // after the banner
    };
    std::vector<Row> rows{
        {{}, usage_lines},
        // A second argument is the word not understood; a first one that is
        // no zone:net is shown by the line above the network error.
        {{"1:105", "2:200"}, usage_lines + "  \"2:200\" not understood\n"},
        {{"1:105", "2\x1B"}, usage_lines + "  \"2\\x1B\" not understood\n"},
        {{"1"}, "\nLooking for Net 1:...\n" + network_error},  // no colon: the net is empty
        {{""}, "\nLooking for Net :...\n" + network_error},
        {{"1\x1B:5"}, "\nLooking for Net 1\\x1B:5...\n" + network_error},
    };
    std::vector<std::string> shown_as_they_are{"1:",    ":105",  "1:105:7",     "123456:1", "1:123456",
                                               "1:1.5", "0x1:5", "1:../../etc", "..\\x:1",  "a/b:1"};
    // Signs, letters and blanks, each in the zone and in the net.
    for (const char* bad : {"-1", "+1", "a", "1a", " 1", "1 "})
        for (const std::string& argument : {std::string(bad) + ":5", "5:" + std::string(bad)})
            shown_as_they_are.push_back(argument);
    for (const std::string& argument : shown_as_they_are)
        rows.push_back({{argument}, "\nLooking for Net " + argument + "...\n" + network_error});
    for (const auto& r : rows) {
        const std::string name = r.arguments.empty() ? "none" : r.arguments[0];
        harness::run_directory_case(MIRASK_BIN, banner, {name.c_str(), before, r.arguments, 1, r.err, after});
    }
}

// A zone or net that the list lacks fails, and leaves what lay there: an
// empty extract would pass for the net's list.
TEST(Mirask, ANetTheListLacksWritesNoExtract) {
    SKIP_FOR_WINDOWS_PROGRAMS("the detail's full path is as the host resolves it");
    struct Row {
        const char* argument;
        std::string detail;  // after the nodelist's full path
    };
    const Row rows[] = {
        {"1:999", " holds no net 999 in zone 1"},
        {"2:105", " holds no net 105 in zone 2"},  // only zone 1 holds it, before zone 2
        {"5:105", " holds no zone 5"},
        {"01:105", " holds no zone 01"},  // numbers match as texts only
        {"1:0105", " holds no net 0105 in zone 1"},
    };
    for (auto console : harness::screen_and_log())
        for (const auto& r : rows)
            for (bool old_extract : {false, true}) {
                std::string arg = r.argument;
                std::string name = arg.substr(0, arg.find(':')) + "_" + arg.substr(arg.find(':') + 1) + ".074";
                Files before{{"nodelist.074", list}};
                if (old_extract) before[name] = "an extract of an earlier week\r\n";
                const std::string trace = arg + (old_extract ? " over an old extract" : "");
                harness::run_directory_case(
                    MIRASK_BIN, banner,
                    {trace.c_str(),
                     before,
                     {arg},
                     1,
                     harness::shown_on(console, "\nLooking for Net " + arg + "...\n\b" + arg +
                                                    " not found!\n  <dir>/nodelist.074" + r.detail + "\n"),
                     {}},
                    console);
            }
}

TEST(Mirask, FiveDigitsAreTheLongestZoneAndNet) {
    harness::ScratchDir dir;
    std::string l = crlf({"Zone,12345,Z", "Host,54321,N", ",1,X"});
    harness::write_file(dir / "nodelist.074", l);
    auto result = harness::run({MIRASK_BIN, {"12345:54321"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::snapshot(dir.path()),
              (Files{{"nodelist.074", l}, {"12345_54321.074", crlf({"Host,54321,N", ",1,X"})}}));
}

TEST(Mirask, SpinnerTurnsForwardsWhileLookingAndBackwardsWhileCopying) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine's console draws a pseudo-terminal's screen itself (backspaces, blanks, the cursor)");
    // 250 node lines before the net, then 35 lines in it.
    std::string l = "Zone,1,Z\r\n";
    for (int i = 0; i < 248; ++i) l += ",1,Filler\r\n";
    l += "Host,5,Net\r\n";  // line 250
    std::string segment = "Host,5,Net\r\n";
    for (int i = 0; i < 35; ++i) segment += ",2,Member\r\n";
    l += segment.substr(12) + "Host,6,Next\r\n,1,Never_Read\r\n";
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.074", l);
    harness::write_file(dir / "1_5.074", "an old extract that is emptied first");
    harness::Invocation invocation{MIRASK_BIN, {"1:5"}, dir.path(), {{"TAVO", dir.path()}}, ""};
    invocation.error_stream = harness::Stream::terminal;
    auto result = harness::run(invocation);
    EXPECT_EQ(result.status, 0);
    // forwards at lines 100 and 200; backwards at 260, 270 and 280
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + "\nLooking for Net 1:5...\n\b\\\b|\bwriting...  \b\\\b-\b/\bdone!\n"));
    EXPECT_EQ(harness::read_file(dir / "1_5.074"), segment);

    // Into a pipe the same run writes its messages without glyphs or backspaces.
    harness::write_file(dir / "1_5.074", "");
    invocation.error_stream = harness::Stream::pipe;
    result = harness::run(invocation);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::visible(result.err), harness::visible(banner + "\nLooking for Net 1:5...\nwriting...  done!\n"));
    EXPECT_EQ(harness::read_file(dir / "1_5.074"), segment);

    // A net not found takes the last glyph's place as well, after the whole list.
    invocation.arguments = {"1:7"};
    invocation.error_stream = harness::Stream::terminal;
    result = harness::run(invocation);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + "\nLooking for Net 1:7...\n\b\\\b|\b1:7 not found!\n  " + dir.path() +
                               "/nodelist.074 holds no net 7 in zone 1\n"));
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", l}, {"1_5.074", segment}}));
}

TEST(Mirask, MissingNodelistAndUnopenableExtract) {
    SKIP_FOR_WINDOWS_PROGRAMS("permissions and the system's reasons are the host's own");
    {
        harness::ScratchDir dir;
        auto result = harness::run({MIRASK_BIN, {"1:105"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\nLooking for Net 1:105...\n\nNodelist not found!\n  " + dir.path() +
                                   "/ holds no nodelist.NNN\n"));
    }
    {
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.074", list);
        std::filesystem::create_directory(dir / "1_105.074");
        harness::write_file(dir / "1_105.074/keep", "k");
        auto result = harness::run({MIRASK_BIN, {"1:105"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\nLooking for Net 1:105...\n1_105.074 not opened!\n  " + dir.path() +
                                   "/1_105.074: Is a directory\n"));
    }
}

}  // namespace
