// The lines of detail after a failure message: where and why, and the hint
// for a common cause. The message itself stands on its own line before them,
// as scripts look for it.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;

// References, not copies: binding them at start-up reads no text, and the strings themselves are
// read only once a test runs.
const std::string& korven_banner = harness::korven_banner;
const std::string& teblon_banner = harness::teblon_banner;
const std::string& mirask_banner = harness::mirask_banner;
const std::string head = ";A Test Nodelist -- Day number 067 : 00000\r\n";
// A nodediff opens with the first line of the list it applies to. A nodediff.081 that begins with
// next_head therefore belongs to list 074, not to the nodelist.067 lying there, and korven must
// report the step between as missing.
const std::string next_head = ";A Test Nodelist -- Day number 074 : 00000\r\n";
const std::string& ann = harness::announce_074;

// One run of one program. The rows are filled by position, and an empty {} fits several of the
// fields, so a value left out or moved can still compile and test something else.
struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    Files before;
    // A directory under the name of a file makes opening it fail with "Is a directory" whoever
    // runs the suite; a file without permissions would still open for root.
    std::vector<std::string> directories;  // made in the nodelist directory
    // 255 when teblon finds a CRC that does not match, 1 for the other failures in the table.
    int status;
    // The whole text with the banner in it, since the table mixes programs with different banners
    // and pkunzip's case expects none.
    std::string err;  // <dir> stands for the nodelist directory
};

TEST(Details, FollowEachFailureMessage) {
    SKIP_FOR_WINDOWS_PROGRAMS("the system's reasons are the host's own words");
    // The data line "abc" with CR LF gives 04634, one less than the first line claims. The check
    // fails on the number alone, so no hint about line ends may follow.
    const std::string crlf_list = ";A List : 04635\r\nabc\r\n";
    // The same claim over the same text without its CR: the data now gives 09566, and the hint
    // about LF must appear.
    const std::string lf_list = ";A List : 04635\nabc\n";
    // Where korven finds nodelist.067 it looks for day 067 + 7 = 074. With no nodelist at all it
    // counts from 000, so the first case names nodelist.000 and nodediff.007.
    const Case cases[] = {
        {"a compressed full nodelist (ZIP) is all there is",
         KORVEN_BIN,
         {},
         {{"NODELIST.Z53", "zip"}},
         {},
         1,
         korven_banner + "\nnodelist.000+nodediff.007=nodelist.007\nnodelist.000 not found!\n"
                         "  <dir>/nodelist.000: No such file or directory\n"
                         "  <dir>/ holds no nodelist.NNN\n"
                         "  NODELIST.Z53 is a compressed full nodelist: unpack it there first "
                         "(pkunzip -o <dir>/NODELIST.Z53 <dir>/)\n"},
        {"a compressed full nodelist (ARC) beside other names",
         TEBLON_BIN,
         {},
         {{"nodelist.a53", "arc"}, {"nodelist.bak", "b"}},
         {},
         1,
         teblon_banner + "\nnodelist.000\nnodelist.000 not found!\n"
                         "  <dir>/nodelist.000: No such file or directory\n"
                         "  <dir>/ holds no nodelist.NNN\n"
                         "  nodelist.a53 is a compressed full nodelist: unpack it there first "
                         "(pkunpak -r <dir>/nodelist.a53 <dir>/)\n"},
        {"a week was missed: later nodediffs lie there, of the list that follows the missing one",
         KORVEN_BIN,
         {},
         {{"nodelist.067", head}, {"nodediff.081", next_head}, {"nodediff.088", next_head}},
         {},
         1,
         korven_banner + ann +
             "nodediff.074 not found!\n"
             "  looked for nodediff.074, nodediff.Z74, nodediff.A74, nodelist.Z74 and nodelist.A74 in <dir>/\n"
             "  nodediff.081 lies there, but its first line is another list's: a nodediff before it is missing\n"
             "  drop in every nodediff from nodediff.074 on and run korven again, or start again from a full "
             "nodelist, put in place of nodelist.067\n"},
        {"a week was missed: a later compressed nodediff, damaged",
         KORVEN_BIN,
         {},
         {{"nodelist.067", head}, {"NODEDIFF.Z81", "zip"}},
         {},
         1,
         korven_banner + ann +
             "nodediff.074 not found!\n"
             "  looked for nodediff.074, nodediff.Z74, nodediff.A74, nodelist.Z74 and nodelist.A74 in <dir>/\n"
             "  NODEDIFF.Z81 lies there, but it cannot be read (damaged: not a ZIP archive): a nodediff before it "
             "is missing\n"
             "  drop in every nodediff from nodediff.074 on and run korven again, or start again from a full "
             "nodelist, put in place of nodelist.067\n"},
        {"an older nodediff is no missed week",
         KORVEN_BIN,
         {},
         {{"nodelist.067", head}, {"nodediff.067", head}},
         {},
         1,
         korven_banner + ann +
             "nodediff.074 not found!\n"
             "  looked for nodediff.074, nodediff.Z74, nodediff.A74, nodelist.Z74 and nodelist.A74 in <dir>/\n"},
        {"the nodediff is there but cannot be opened",
         KORVEN_BIN,
         {},
         {{"nodelist.067", head}},
         {"nodediff.074"},
         1,
         korven_banner + ann + "nodediff.074 not found!\n  <dir>/nodediff.074: Is a directory\n"},
        {"a directory named like a nodelist is none",
         TEBLON_BIN,
         {},
         {},
         {"nodelist.074"},
         1,
         teblon_banner + "\nNodelist not found!\n  <dir>/ holds no nodelist.NNN\n"},
        {"FAILED CHECK! with both CRCs",
         TEBLON_BIN,
         {},
         {{"nodelist.074", crlf_list}},
         {},
         255,
         teblon_banner + "\nnodelist.074\nFAILED CHECK!\n  the first line names the CRC 04635, the data gives 04634\n"},
        {"FAILED CHECK! of a list converted to LF alone",
         TEBLON_BIN,
         {},
         {{"nodelist.074", lf_list}},
         {},
         255,
         teblon_banner + "\nnodelist.074\nFAILED CHECK!\n  the first line names the CRC 04635, the data gives 09566\n"
                         "  its lines end in LF alone: converted from DOS text, it no longer matches; "
                         "take the nodelist as distributed, with CR LF\n"},
        {"the extract cannot be created",
         MIRASK_BIN,
         {"1:5"},
         {{"nodelist.074", head}},
         {"1_5.074"},
         1,
         mirask_banner + "\nLooking for Net 1:5...\n1_5.074 not opened!\n  <dir>/1_5.074: Is a directory\n"},
        {"an archive the unpacker cannot open",
         PKUNZIP_BIN,
         {"-o", "NODEDIFF.Z74"},
         {},
         {},
         1,
         "\nNODEDIFF.Z74: not opened\n  <dir>/NODEDIFF.Z74: No such file or directory\n"},
    };
    // Each run leaves the directory as it was; its banner is in the case's text.
    for (const auto& c : cases)
        harness::run_directory_case(c.program, "",
                                    {c.name, c.before, c.arguments, c.status, c.err, {}, {}, c.directories});
}

// No TAVO is given, so teblon searches its working directory and must still name it by its full
// path. The whole of standard error is compared, so a stray hint about TAVO would fail the test
// too.
TEST(Details, APathFromTheCurrentDirectoryIsShownInFull) {
    harness::ScratchDir dir;
    auto result = harness::run({TEBLON_BIN, {}, dir.path(), {}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(teblon_banner + "\nNodelist not found!\n  " + dir.path() + "/ holds no nodelist.NNN\n"));
}

// A value of TAVO with the quotes that cmd's set keeps, or with the blank
// that "set TAVO=C:\x && korven" keeps before the &&, names no directory:
// the hint says so, with the command that sets it right.
TEST(Details, AQuotedOrBlankEndedTavoGetsAHint) {
    harness::ScratchDir dir;
    // Only a name: the directory is never made, so teblon fails for each spelling of it.
    std::string nodes = dir / "nodes";
    std::string given = nodes;
    if (harness::windows_programs()) {  // written as the operator types it there
        // Wine's drive Z: is by default the root of the host's file system, so /tmp/x/nodes
        // becomes Z:\tmp\x\nodes.
        given = "Z:" + nodes;
        std::replace(given.begin(), given.end(), '/', '\\');
    }
    // Built from nodes, not from given: the expected command has no drive letter and keeps its
    // forward slashes on Windows too. There the quotes enclose the whole assignment, so that cmd
    // leaves them out of the value and no blank slips in after it.
    const std::string setting = harness::windows_programs() ? "set \"TAVO=" + nodes + "\"" : "export TAVO=" + nodes;
    // Each value with the words its hint must use. In the last row the blank follows the closing
    // quote, so the quotes are seen only by looking past the blank, and both faults must be named
    // in one hint.
    const std::pair<std::string, std::string> rows[] = {
        {"\"" + given + "\"", "is in quotes, which count"},
        {given + " ", "ends in a blank, which counts"},
        {"\"" + given + "\" ", "is in quotes and ends in a blank, which count"},
    };
    for (const auto& [tavo, what] : rows) {
        SCOPED_TRACE(tavo);
        auto result = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", tavo}}, ""});
        EXPECT_EQ(result.status, 1);
        const std::string hint = "  TAVO's value " + what + " as part of the name: " + setting + "\n";
        // Without this stop a shorter output would make the unsigned subtraction below wrap round,
        // and substr would throw instead of showing what was printed.
        ASSERT_GE(result.err.size(), hint.size()) << harness::visible(result.err);
        // Only the end is compared: the hint must be the last line, while the detail lines before
        // it are left open.
        EXPECT_EQ(harness::visible(result.err.substr(result.err.size() - hint.size())), harness::visible(hint));
        // The line ends on both sides require the message to stand alone on its line, with the
        // hint added after it and not joined to it.
        EXPECT_NE(result.err.find("\nNodelist not found!\n"), std::string::npos) << harness::visible(result.err);
    }
}

}  // namespace
