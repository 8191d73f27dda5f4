// MIRASK end to end: the extract file of each kind of segment, the argument
// forms, the spinner's two speeds and the refused names.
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
    "Region,2,Region_Two",
    "Host,200,Net_200",
    ",1,Node_200_1",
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
        {"2:2", crlf({"Zone,2,Zone_Two", "Region,2,Region_Two", "Host,200,Net_200", ",1,Node_200_1"}),
         "\bwriting...  \b\\"},  // line 20 ends the segment and still shows its glyph
        {"3:108", crlf({"Host,108,Net_108_In_Zone_3", ",1,Node_108_1"}), "\bwriting...  "},
        {"2:108", crlf({"Host,108,Net_108_In_Zone_3", ",1,Node_108_1"}), "\bwriting...  "},  // a later zone's net
        {"4:105", "", ""},                                                                   // no such zone
        {"1:999", "", ""},                                                                   // no such net
        {"01:105", "", ""},  // numbers match as texts only
        {"1:105x", "", ""},  // not a number: simply never found
    };
    // Each argument runs on every kind of console listed by the harness. The expected text is
    // written as for a screen, and shown_on turns it into what the given stream should get.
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
            // The argument is cut at the first colon, so 1:105 gives "1" and "105" and the extract
            // is 1_105.074, whose extension is that of the nodelist read.
            std::string zone = arg.substr(0, arg.find(':')), net = arg.substr(arg.find(':') + 1);
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(harness::shown_on(
                          console, banner + "\nLooking for Net " + arg + "...\n" + c.progress + "\bdone!\n")));
            std::string name = zone + "_" + net + ".074";
            // The extract is expected even when the net was not found, as an empty file beside the
            // untouched nodelist.
            EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", list}, {name, c.extract}}));
        }
}

TEST(Mirask, ArgumentFormsAndRefusedNames) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "the detail's full path is as the host resolves it (Windows resolves .. and takes / for \\)");
    struct Row {
        std::vector<std::string> arguments;
        std::string err;  // after the banner; <dir> stands for the nodelist directory
    };
    const std::string refused = "the extract stays in the nodelist directory, so its name holds no /, \\ or :\n";
    const std::string network_error = "\nNetwork error!\nusage: MIRASK <zone>:<net>\n";
    // "1" and "1:" are echoed alike, since the colon is printed between the two parts. With
    // 1:105:7 the first colon separates, the second stays in the net, and the name 1_105:7.074 is
    // refused for it. The refused names already carry .074, so the nodelist has been found by
    // then.
    const Row rows[] = {
        {{}, usage_lines},
        {{"1:105", "2:200"}, usage_lines},
        {{"1"}, "\nLooking for Net 1:...\n" + network_error},
        {{"1:"}, "\nLooking for Net 1:...\n" + network_error},
        {{":105"}, "\nLooking for Net :105...\n" + network_error},
        {{"1:105:7"}, "\nLooking for Net 1:105:7...\n\n1_105:7.074 not allowed!\n  <dir>/1_105:7.074: " + refused},
        {{"1:../../etc"},
         "\nLooking for Net 1:../../etc...\n\n1_../../etc.074 not allowed!\n  <dir>/1_../../etc.074: " + refused},
        {{"..\\x:1"}, "\nLooking for Net ..\\x:1...\n\n..\\x_1.074 not allowed!\n  <dir>/..\\x_1.074: " + refused},
        {{"a/b:1"}, "\nLooking for Net a/b:1...\n\na/b_1.074 not allowed!\n  <dir>/a/b_1.074: " + refused},
    };
    for (const auto& r : rows) {
        // The row without arguments has no first element to name the trace after.
        SCOPED_TRACE(r.arguments.empty() ? "none" : r.arguments[0]);
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.074", list);
        auto result = harness::run({MIRASK_BIN, r.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner + harness::with_dir(r.err, dir.path())));
        // A refused run creates no extract, not even an empty one.
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", list}}));
    }
}

TEST(Mirask, LongZoneAndNetTextsAreNotCut) {
    harness::ScratchDir dir;
    // Eight and nine digits make a file name longer than a DOS name allows; the texts must reach
    // both the comparison with the list and the file name at full length.
    std::string l = crlf({"Zone,12345678,Z", "Host,987654321,N", ",1,X"});
    harness::write_file(dir / "nodelist.074", l);
    auto result = harness::run({MIRASK_BIN, {"12345678:987654321"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::snapshot(dir.path()),
              (Files{{"nodelist.074", l}, {"12345678_987654321.074", crlf({"Host,987654321,N", ",1,X"})}}));
}

TEST(Mirask, SpinnerTurnsForwardsWhileLookingAndBackwardsWhileCopying) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine's console draws a pseudo-terminal's screen itself (backspaces, blanks, the cursor)");
    // 250 node lines before the net, then 35 lines in it.
    std::string l = "Zone,1,Z\r\n";
    // The Zone line and 248 fillers are 249 lines, which puts the wanted Host line at 250, past
    // two turns of the searching spinner.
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
}

TEST(Mirask, MissingNodelistAndUnopenableExtract) {
    SKIP_FOR_WINDOWS_PROGRAMS("permissions and the system's reasons are the host's own");
    {
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.074", list);
        harness::write_file(dir / "9_9.074", "an old extract");
        auto result = harness::run({MIRASK_BIN, {"9:9"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 0);
        // The extract is opened and emptied before the search has a result, so what an earlier run
        // left there is lost even when the net does not exist.
        EXPECT_EQ(harness::read_file(dir / "9_9.074"), "") << "emptied although the net is not found";
    }
    {
        harness::ScratchDir dir;
        auto result = harness::run({MIRASK_BIN, {"1:105"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        // A missing nodelist is a failure, whereas a net missing from the nodelist, as in the
        // block above, gives status 0.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\nLooking for Net 1:105...\n\nNodelist not found!\n  " + dir.path() +
                                   "/ holds no nodelist.NNN\n"));
    }
    {
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.074", list);
        std::filesystem::create_directory(dir / "1_105.074");
        // With a file inside, the directory cannot be removed by a plain remove to make room for
        // the extract.
        harness::write_file(dir / "1_105.074/keep", "k");
        auto result = harness::run({MIRASK_BIN, {"1:105"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\nLooking for Net 1:105...\n1_105.074 not opened!\n  " + dir.path() +
                                   "/1_105.074: Is a directory\n"));
    }
}

}  // namespace
