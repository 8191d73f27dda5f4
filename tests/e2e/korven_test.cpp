// KORVEN run end to end in scratch nodelist directories: standard error,
// every file left behind and the exit status, byte for byte.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;
using Case = harness::DirectoryCase;

const std::string& banner = harness::korven_banner;
const std::string& ann = harness::announce_074;
const std::string usage = "\nusage: KORVEN [-d] [-1]\nSET TAVO=<path_of_files>\n";
const std::string head = ";A Test Nodelist for Friday, March 8 -- Day number 067 : 12345\r\n";
// Three lines with the head: C3 copies the whole list, while C4 or D4 runs past its end.
const std::string old3 = head + ",1,Alpha\r\n,2,Beta\r\n";

// The glyphs of the forwards spinner with period 100 after that many steps.
std::string glyphs(int steps) {
    std::string s;
    // The step divided by 100 picks the glyph modulo 4, so step 100 gives index 1, the backslash,
    // 200 the bar, 300 the slash and 400 wraps to the dash. Each glyph follows a backspace that
    // takes back the one before it. A count below 100 gives an empty string.
    for (int step = 100; step <= steps; step += 100) s += std::string("\b") + "-\\|/"[(step / 100) % 4];
    return s;
}

// With the head in front, lines(1, n) makes a list of n + 1 lines, which is why the commands below
// say C40001 for 40000 nodes and C150 for 149.
std::string lines(int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) s += "," + std::to_string(i) + ",Node_" + std::to_string(i) + "\r\n";
    return s;
}

// A run goes to a file unless told otherwise, so the expected text of most cases holds no glyphs
// or backspaces. The spinner test passes a terminal or a pipe instead.
void run_case(const Case& c, harness::Stream console = harness::Stream::file) {
    harness::run_directory_case(KORVEN_BIN, banner, c, console);
}

TEST(Korven, AppliesNodediffAndDeletesInputs) {
    const Case cases[] = {
        {"copy add delete",
         {{"nodelist.067", old3}, {"nodediff.074", head + "C2\r\nA1\r\n,9,New\r\nD1\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", head + ",1,Alpha\r\n,9,New\r\n\x1A"}}},
        {"LF line ends in both inputs become CR LF",
         {{"nodelist.067", ";head 00000\n,1,A\n"}, {"nodediff.074", ";head 00000\nC2\nA1\n,2,B\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", ";head 00000\r\n,1,A\r\n,2,B\r\n\x1A"}}},
        {"every line deleted: the new list is what A adds",
         {{"nodelist.067", old3}, {"nodediff.074", head + "D3\r\nA1\r\n,7,Only\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", ",7,Only\r\n\x1A"}}},
        {"a 0x1A that ends the nodediff, as DOS wrote one",
         {{"nodelist.067", old3}, {"nodediff.074", head + "C3\r\n\x1A"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", old3 + "\x1A"}}},
        {"-D is taken like -d; with no archive there is none to delete",
         {{"nodelist.067", old3}, {"nodediff.074", head + "C3\r\n"}, {"nodediff.B74", "x"}},
         {"-D"},
         0,
         ann + "done!\n",
         {{"nodelist.074", old3 + "\x1A"}, {"nodediff.B74", "x"}}},
        {"upper-case names are found; the new one is lower case",
         {{"NODELIST.067", old3}, {"NODEDIFF.074", head + "C3\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", old3 + "\x1A"}}},
        {"a list of more than 32767 lines, copied by two commands",
         {{"nodelist.067", head + lines(1, 40000)}, {"nodediff.074", head + "C32767\r\nC7234\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", head + lines(1, 40000) + "\x1A"}}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST(Korven, SpinnerTurnsOncePerHundredWrittenLinesOnAScreen) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine's console draws a pseudo-terminal's screen itself (backspaces, blanks, the cursor)");
    // On a terminal every glyph and backspace is written; on a pipe (or a
    // file) none, and every other byte stays.
    const std::string old = head + lines(1, 300);
    struct Row {
        const char* name;
        std::string diff;
        std::string screen, log;
        std::string written;
    };
    const Row rows[] = {
        {"C150 shows one glyph", head + "C150\r\nD151\r\n", ann + "\b\\\bdone!\n", ann + "done!\n",
         head + lines(1, 149)},
        {"D301 moves no glyph", head + "D301\r\n", ann + "\bdone!\n", ann + "done!\n", ""},
        {"250 lines written by A and C", head + "C200\r\nA50\r\n" + lines(900, 50) + "D101\r\n",
         ann + "\b\\\b|\bdone!\n", ann + "done!\n", head + lines(1, 199) + lines(900, 50)},
    };
    for (const auto& r : rows) {
        Case c{r.name,   {{"nodelist.067", old}, {"nodediff.074", r.diff}},
               {},       0,
               r.screen, {{"nodelist.074", r.written + "\x1A"}}};
        run_case(c, harness::Stream::terminal);
        c.err = r.log;
        run_case(c, harness::Stream::pipe);
    }
    Case many{"40001 lines turn it 400 times",
              {{"nodelist.067", head + lines(1, 40000)}, {"nodediff.074", head + "C32767\r\nC7234\r\n"}},
              {},
              0,
              ann + glyphs(40001) + "\bdone!\n",
              {{"nodelist.074", head + lines(1, 40000) + "\x1A"}}};
    run_case(many, harness::Stream::terminal);
}

// The details of "files not in sequence!" for the old list's head and a
// nodediff whose first line ends in other digits.
std::string sequence_details(const std::string& diff_digits) {
    // Both first lines are shown without their CR LF. The old list's digits are fixed as 12345,
    // and the argument is what the nodediff has in their place, so 1234 makes a line that is a
    // mere prefix of the other.
    return "  <dir>/nodelist.067: ;A Test Nodelist for Friday, March 8 -- Day number 067 : 12345\n"
           "  <dir>/nodediff.074: ;A Test Nodelist for Friday, March 8 -- Day number 067 : " +
           diff_digits +
           "\n"
           "  the nodediff applies to the nodelist whose first line it copies\n";
}

TEST(Korven, FailuresLeaveTheDirectoryAsItWas) {
    const Files good{{"nodelist.067", old3}};
    auto with_diff = [&](const std::string& diff) {
        Files f = good;
        f["nodediff.074"] = diff;
        return f;
    };
    const Case cases[] = {
        {"first lines differ in one character",
         with_diff(";A Test Nodelist for Friday, March 8 -- Day number 067 : 12346\r\nC3\r\n"),
         {},
         1,
         ann + "files not in sequence!\n" + sequence_details("12346"),
         {}},
        {"first lines differ only in length",
         with_diff(";A Test Nodelist for Friday, March 8 -- Day number 067 : 1234\r\nC3\r\n"),
         {},
         1,
         ann + "files not in sequence!\n" + sequence_details("1234"),
         {}},
        {"an empty line", with_diff(head + "C1\r\n\r\nC2\r\n"), {}, 1, ann + "\nunexpected charachter \n\n", {}},
        {"a comment after the first line", with_diff(head + ";C1\r\n"), {}, 1, ann + "\nunexpected charachter ;\n", {}},
        {"a lower-case command", with_diff(head + "c1\r\n"), {}, 1, ann + "\nunexpected charachter c\n", {}},
        {"C runs past the old nodelist",
         with_diff(head + "C4\r\n"),
         {},
         1,
         ann + harness::not_applied("C4 in its line 2 goes past the end of nodelist.067, which holds 3 lines"),
         {}},
        {"D runs past the old nodelist",
         with_diff(head + "C1\r\nD3\r\n"),
         {},
         1,
         ann + harness::not_applied("D3 in its line 3 goes past the end of nodelist.067, which holds 3 lines"),
         {}},
        {"A runs past the nodediff",
         with_diff(head + "A2\r\n,1,x\r\n"),
         {},
         1,
         ann + harness::not_applied("A2 in its line 2 adds 2 lines, but the nodediff ends after 1 of them"),
         {}},
        {"a count too large for any integer",
         with_diff(head + "C99999999999999999999\r\n"),
         {},
         1,
         ann + harness::not_applied(harness::no_command(2, "C99999999999999999999")),
         {}},
        {"no nodediff",
         good,
         {},
         1,
         ann + "nodediff.074 not found!\n  looked for nodediff.074, nodediff.Z74, nodediff.A74, nodelist.Z74 and "
               "nodelist.A74 in <dir>/\n",
         {}},
        {"no nodelist at all",
         {{"nodediff.074", head}},
         {},
         1,
         "\nNodelist not found!\n  <dir>/ holds no nodelist.NNN\n",
         {}},
        {"a nodelist.* without a day number gives nodelist.000",
         {{"nodelist.bak", old3}},
         {},
         1,
         "\nnodelist.000+nodediff.007=nodelist.007\nnodelist.000 not found!\n"
         "  <dir>/nodelist.000: No such file or directory\n  <dir>/ holds no nodelist.NNN\n",
         {}},
        // The usage text names the word it did not understand: after one
        // argument the second, whatever it is.
        {"two arguments", with_diff(head), {"-d", "-d"}, 1, usage + "  \"-d\" not understood\n", {}},
        {"/d", with_diff(head), {"/d"}, 1, usage + "  \"/d\" not understood\n", {}},
        {"-dd", with_diff(head), {"-dd"}, 1, usage + "  \"-dd\" not understood\n", {}},
        {"-x", with_diff(head), {"-x"}, 1, usage + "  \"-x\" not understood\n", {}},
        {"--bogus", with_diff(head), {"--bogus"}, 1, usage + "  \"--bogus\" not understood\n", {}},
        {"an empty word", with_diff(head), {""}, 1, usage + "  \"\" not understood\n", {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST(Korven, NewestNodelistAndNextDayNumber) {
    const std::string d = head + "C3\r\n";
    const Case cases[] = {
        {"the greatest day number wins; other names do not count",
         {{"nodelist.067", old3},
          {"nodelist.060", "old"},
          {"nodelist.bak", "b"},
          {"nodelist.074.gz", "g"},
          {"nodelist.backup", "b"},
          {"nodelist.099~", "t"},
          {"nodediff.074", d}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", old3 + "\x1A"},
          {"nodelist.060", "old"},
          {"nodelist.bak", "b"},
          {"nodelist.074.gz", "g"},
          {"nodelist.backup", "b"},
          {"nodelist.099~", "t"}}},
        {"003 gives 010",
         {{"nodelist.003", old3}, {"nodediff.010", d}},
         {},
         0,
         "\nnodelist.003+nodediff.010=nodelist.010\ndone!\n",
         {{"nodelist.010", old3 + "\x1A"}}},
        {"093 gives 100",
         {{"nodelist.093", old3}, {"nodediff.100", d}},
         {},
         0,
         "\nnodelist.093+nodediff.100=nodelist.100\ndone!\n",
         {{"nodelist.100", old3 + "\x1A"}}},
        {"text comparison: 1 beats 074 and gives 008",
         {{"nodelist.074", old3}, {"nodelist.1", old3}, {"nodediff.008", d}},
         {},
         0,
         "\nnodelist.1+nodediff.008=nodelist.008\ndone!\n",
         {{"nodelist.074", old3}, {"nodelist.008", old3 + "\x1A"}}},
        {"turn of the year: 362 and nodediff.004",
         {{"nodelist.362", old3}, {"nodediff.004", d}},
         {},
         0,
         "\nnodelist.362+nodediff.004=nodelist.004\ndone!\n",
         {{"nodelist.004", old3 + "\x1A"}}},
        {"turn of a leap year: 362 and nodediff.003",
         {{"nodelist.362", old3}, {"nodediff.003", d}},
         {},
         0,
         "\nnodelist.362+nodediff.003=nodelist.003\ndone!\n",
         {{"nodelist.003", old3 + "\x1A"}}},
        {"day 366 when its nodediff lies there",
         {{"nodelist.359", old3}, {"nodediff.366", d}},
         {},
         0,
         "\nnodelist.359+nodediff.366=nodelist.366\ndone!\n",
         {{"nodelist.366", old3 + "\x1A"}}},
        {"no nodediff after the turn: the first candidate is reported",
         {{"nodelist.362", old3}},
         {},
         1,
         "\nnodelist.362+nodediff.004=nodelist.004\nnodediff.004 not found!\n"
         "  looked for nodediff.004, nodediff.Z04, nodediff.A04, nodelist.Z04 and nodelist.A04 in <dir>/\n",
         {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST(Korven, DirectoryComesFromTavo) {
    // TAVO is given with a closing slash, without one, or not at all, in which case the working
    // directory has to serve.
    for (const char* form : {"with", "without", "unset"}) {
        SCOPED_TRACE(form);
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.067", old3);
        harness::write_file(dir / "nodediff.074", head + "C3\r\n");
        std::map<std::string, std::string> env;
        if (std::string(form) == "with") env["TAVO"] = dir.path() + "/";
        if (std::string(form) == "without") env["TAVO"] = dir.path();
        harness::ScratchDir elsewhere;
        // With TAVO set, the run starts in an empty directory, so finding the inputs shows that
        // the variable was followed and not the working directory.
        auto result =
            harness::run({KORVEN_BIN, {}, std::string(form) == "unset" ? dir.path() : elsewhere.path(), env, ""});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner + ann + "done!\n"));
        // The parentheses keep the commas inside the braces from splitting the macro's argument.
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", old3 + "\x1A"}}));
        EXPECT_TRUE(harness::snapshot(elsewhere.path()).empty());
    }
}

TEST(Korven, ANewNodelistThatCannotBeCreatedIsReportedAndNothingIsDeleted) {
    SKIP_FOR_WINDOWS_PROGRAMS("the system's reason for a directory in the way is the host's own");
    // Something that is no file holds korven's own name for its new list.
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", head + "C3\r\n");
    std::filesystem::create_directory(dir / ".korven.new");
    // A directory with a file in it cannot be removed by a plain remove, and the file's survival
    // shows that nothing cleared the way by force.
    harness::write_file(dir / ".korven.new/keep", "k");
    auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    // The first line of the message names the list the user is waiting for, while the detail names
    // the working file that could not be opened.
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + ann + "nodelist.074 not opened!\n" +
                               harness::with_dir("  <dir>/.korven.new: Is a directory\n"
                                                 "  the new nodelist is written there first, then renamed\n",
                                                 dir.path())));
    // In a snapshot a directory appears as its name with a slash and the text "<dir>". Both inputs
    // must still be there, because no new list exists to replace them.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", old3},
                                                    {"nodediff.074", head + "C3\r\n"},
                                                    {".korven.new/", "<dir>"},
                                                    {".korven.new/keep", "k"}}));
}

}  // namespace

namespace {

TEST(Korven, RefusesToRunWithAnAlteredBanner) {
    // The patched program lives in a directory of its own, so the nodelist directory's snapshot
    // holds the two inputs alone.
    harness::ScratchDir dir, bin;
    std::string program = harness::read_file(KORVEN_BIN);
    const std::string title = "KORVEN - Nodelist Generator ver. 3.1";
    std::size_t at = program.find(title);
    // Stopping here keeps npos out of the replace below, which would throw on it.
    ASSERT_NE(at, std::string::npos);
    // The new title has the same length as the old one, so no byte after it moves and the copy
    // still loads as a program. A longer or shorter text would shift everything behind it.
    program.replace(at, title.size(), "KORVEN - Nodelist Generator ver. 9.9");
    harness::write_file(bin / "korven", program);
    ::chmod((bin / "korven").c_str(), 0755);
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", head + "C3\r\n");
    auto result = harness::run({bin / "korven", {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    // The banner is not expected in front of this message, unlike in the other runs.
    EXPECT_EQ(harness::visible(result.err), harness::visible("\nbanner altered!\n"));
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", old3}, {"nodediff.074", head + "C3\r\n"}}));
}

}  // namespace
