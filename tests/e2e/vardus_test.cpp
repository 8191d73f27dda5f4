// VARDUS end to end: the whole listing on standard output, byte for byte.
#include <cstdio>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/same_bytes.h"

namespace {

const std::string& banner = harness::vardus_banner;
const std::string usage = "\r\nusage: VARDUS ok < nodelist [> text]\r\nSET TAVO=<path_of_files>\r\n";

// The line end goes after the last row as well, so a result can be joined to further rows with a
// plain +.
std::string rows(std::initializer_list<std::string> r) {
    std::string s;
    for (const auto& row : r) s += row + "\r\n";
    return s;
}

// The expected bytes come from the column grid itself, never from the code
// under test: a blank, the left border, segments of 12, 23, 14, 16 and 7
// characters with a joint between each two, the right border.
std::string ruled(char left, char fill, char joint, char right) {
    // A ruled line is 79 bytes: the blank, two borders, 72 of fill (12 + 23 + 14 + 16 + 7) and
    // four joints. With CR LF it makes 81, the line length that later tests count in.
    std::string row = std::string(" ") + left;
    const int widths[] = {12, 23, 14, 16, 7};
    // The joint goes in front of each segment but the first, which puts it between segments and
    // leaves both ends to the borders. It is made a string because a char on one side and a
    // literal on the other have no common type to add.
    for (int i = 0; i < 5; ++i) row += (i ? std::string(1, joint) : "") + std::string(widths[i], fill);
    return row + right;
}

// The constants from here to sep are built at start-up in the order they stand. The strings header
// and footer read the ones above them, so moving either one up would join strings not yet
// constructed.
const std::string top_border = ruled('\xC9', '\xCD', '\xCB', '\xBB');
const std::string title_row =
    " \xBA Address    \xBA Name                  \xBA Location     \xBA Telephone      \xBA Baud  \xBA";
const std::string header_rule = ruled('\xCC', '\xCD', '\xCE', '\xB9');
const std::string footer_rule = ruled('\xC3', '\xC4', '\xC1', '\xB4');
const std::string credit_row = " \xB3    Listed by VARDUS of the KORVEN MIRASK TEBLON VARDUS nodelist suite.     \xB3";
// The last two rows have no columns, so the 72 of fill and the four joints become one run of 76.
// The footer rule's joints close the columns above it.
const std::string bottom_border = " \xC0" + std::string(76, '\xC4') + "\xD9";

const std::string header = rows({top_border, title_row, header_rule});
const std::string footer = rows({footer_rule, credit_row, bottom_border});
const std::string sep = ruled('\xC3', '\xC4', '\xC5', '\xB4') + "\r\n";

// A node row as the listing's own format makes it from values already cut.
std::string row(const char* address, const char* name, const char* location = "", const char* telephone = "",
                const char* baud = "") {
    // The longest result is 79 characters and the closing NUL, well within the buffer. In each
    // format the width pads a short value and the precision cuts a long one: a blank and %-11.11s
    // fill the 12 of the first column. Being C strings, the values end at their first NUL.
    char text[128];
    std::snprintf(text, sizeof text, " \xB3 %-11.11s\xB3 %-22.22s\xB3 %-13.13s\xB3 %-15.15s\xB3 %-5.5s \xB3", address,
                  name, location, telephone, baud);
    return std::string(text) + "\r\n";
}

// Runs the program on the input with a fresh scratch directory as its working directory. Left out,
// the arguments are the single word ok, which asks for a listing.
harness::Result list(const std::string& input, std::vector<std::string> args = {"ok"}) {
    harness::ScratchDir dir;
    auto result = harness::run({VARDUS_BIN, std::move(args), dir.path(), {}, input});
    // The program must leave no file behind. EXPECT is needed here, since a failing ASSERT returns
    // without a value and does not compile in a function that has a result.
    EXPECT_TRUE(harness::snapshot(dir.path()).empty());
    return result;
}

TEST(Vardus, Listings) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // With the 8 characters of ",1,Long," in front, this run goes past 1023 by itself. The
    // ",,1,Spurious" behind it must therefore give neither a telephone, a baud rate nor a row of
    // its own.
    const std::string x1100(1100, 'x');
    // A separator belongs to the Host, Zone or Region line, not to the first node under it, so a
    // net without nodes still shows one. Keywords match in full and in case: HOST, ZONE and Zones
    // change no net, which is why Fifth is still 20/5. The address is joined first and cut
    // afterwards: 99999/123456 has 12 characters and loses its last. Of a node's fields the one
    // between location and telephone is not listed.
    const Case cases[] = {
        {"empty input", "", header + footer},
        {"nodes before any net, a Host, a Zone that is a net of its own, a Region",
         ";A comment\r\n,1,First\r\nHost,105,Net\r\n,2,Second\r\nZone,2,Z\r\n,3,Third\r\nRegion,20,R\r\n,4,Fourth\r\n"
         "Hub,5,H\r\nPvt,6,P\r\nHOST,7,Not_A_Host\r\nZONE,8,Not_A_Zone\r\nZones,9,N\r\n,5,Fifth\r\n\r\n",
         header + row("/1", "First") + sep + row("105/2", "Second") + sep + row("2/3", "Third") +
             row("20/4", "Fourth") + row("20/5", "Fifth") + footer},
        {"each zone's own nodes under its number, not under the zone before",
         "Zone,1,North\r\n,1,Z1_Hub\r\nHost,396,Net\r\n,2,Member\r\nZone,2,South\r\n,2,Z2_Node\r\n,20,Other\r\n"
         "Host,5020,Moscow\r\n,1234,Far\r\nZone\r\n,7,Unnumbered\r\n",
         header + sep + row("1/1", "Z1 Hub") + sep + row("396/2", "Member") + sep + row("2/2", "Z2 Node") +
             row("2/20", "Other") + sep + row("5020/1234", "Far") + sep + row("/7", "Unnumbered") + footer},
        {"whole addresses and baud rates",
         "Host,65535,N\r\n,65534,A,L,O,T,33600\r\n,1,B,L,O,T,14400\r\nHost,5020\r\n"
         ",12345,C,L,O,T,9600\r\n,1,D,L,O,T,300\r\n",
         header + sep + row("65535/65534", "A", "L", "T", "33600") + row("65535/1", "B", "L", "T", "14400") + sep +
             row("5020/12345", "C", "L", "T", "9600") + row("5020/1", "D", "L", "T", "300") + footer},
        {"two Host lines in a row give two separators", "Host,1,A\r\nHost,2,B\r\n,1,N\r\n",
         header + sep + sep + row("2/1", "N") + footer},
        {"LF line ends give the same rows", "Host,1,A\n,1,N\n", header + sep + row("1/1", "N") + footer},
        {"text after ^Z is not listed", "Host,1,A\r\n,1,N\r\n\x1A,2,After\r\n",
         header + sep + row("1/1", "N") + footer},
        {"a last line without a line end", "Host,1,A\r\n,1,N", header + sep + row("1/1", "N") + footer},
        {"a net of more than five characters is cut to five", "Host,1234567,A\r\n,89,N\r\nZone,654321\r\n,1,M\r\n",
         header + sep + row("12345/89", "N") + sep + row("65432/1", "M") + footer},
        {"a Host line without a number empties the net", "Host,1,A\r\nHost\r\n,1,N\r\n",
         header + sep + sep + row("/1", "N") + footer},
        {"the rest of a line over 1023 characters is passed over", ",1,Long," + x1100 + ",,1,Spurious\r\n,2,Short\r\n",
         header + row("/1", "Long", x1100.c_str()) + row("/2", "Short") + footer},
        {"every column: underscores become blanks, values are cut to their columns",
         "Host,99999,N\r\n,123456,Joe_s__Long_Named_Bulletin_Board_,Some__Town_Far_Away,John_Doe,"
         "1-555-123-456-7890,300001,CM\r\n",
         header + sep +
             " \xB3 99999/12345\xB3 Joe s  Long Named Bull\xB3 Some  Town Fa\xB3 1-555-123-456-7\xB3 30000 \xB3\r\n" +
             footer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = list(c.input);
        EXPECT_EQ(result.status, 0);
        // The banner and the closing word go to standard error, so a redirected listing holds
        // nothing but the table.
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner + "\ndone!\n"));
        EXPECT_EQ(harness::visible(result.out), harness::visible(c.output));
    }
    // The borders are checked once more on the raw bytes, without visible() on either side: a
    // blank, the corner, 12 of fill and a joint make the first 15, the corner with CR LF the last
    // 3.
    auto empty = list("");
    EXPECT_EQ(empty.out.substr(0, 15), " \xC9" + std::string(12, '\xCD') + "\xCB");
    EXPECT_EQ(empty.out.substr(empty.out.size() - 3), "\xD9\r\n");
}

// The argument has to be exactly ok: another case, a longer word and a shorter one are all turned
// down with status 1. With two arguments the second is the one named, as the first was understood.
TEST(Vardus, UsageGoesToStandardOutputAndReadsNothing) {
    // The word not understood follows the usage text, on its stream; with no
    // argument there is none to name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
        {{}, ""},
        {{"OK"}, "  \"OK\" not understood\r\n"},
        {{"ok", "ok"}, "  \"ok\" not understood\r\n"},
        {{"okay"}, "  \"okay\" not understood\r\n"},
        {{"o"}, "  \"o\" not understood\r\n"},
    };
    for (const auto& [args, word] : rows) {
        // The row without arguments has no args[0] to read, so it needs a name of its own.
        SCOPED_TRACE(args.empty() ? "none" : args[0]);
        // The input is a list that would give a row. Had the program gone on to list it, the table
        // would stand in the output beside the usage text.
        auto result = list("Host,1,A\r\n,1,N\r\n", args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner));
        EXPECT_EQ(harness::visible(result.out), harness::visible(usage + word));
    }
}

TEST(Vardus, AFullDiskIsNoSuccess) {
    SKIP_FOR_WINDOWS_PROGRAMS("/dev/full");
    harness::ScratchDir dir;
    // /dev/full takes no byte: every write fails with ENOSPC.
    std::string script = "exec";
    // The command may be more than one word, so each is added in quotes of its own and a blank
    // within a word does not split it.
    for (const auto& word : harness::command_of(VARDUS_BIN)) script += " \"" + word + "\"";
    script += " ok > /dev/full";
    // The shell is there for the redirection. Because of exec the program takes the shell's place,
    // and the status and the messages are its own.
    auto result = harness::run({"/bin/sh", {"-c", script}, dir.path(), {}, "Host,1,A\r\n,1,N\r\n"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        harness::visible(result.err),
        harness::visible(banner + "\nstandard output not written!\n  standard output: No space left on device\n"));
}

}  // namespace

namespace {

TEST(Vardus, StandardInputOnATerminalIsPointedTo) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine's console draws a pseudo-terminal's screen itself (backspaces, blanks, the cursor)");
    harness::Invocation typed{VARDUS_BIN, {"ok"}, "", {}, "Host,105,Net\n,1,Node,Place,Op,1-555,9600\n"};
    // The input is given through a terminal, the one condition under which the hint about
    // redirecting is expected. It is a hint and not an error: the status stays 0 and the list is
    // still read to its end.
    typed.input_stream = harness::Stream::terminal;
    auto result = harness::run(typed);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + "  VARDUS reads the nodelist from standard input: vardus ok < nodelist.074\n"
                                        "\ndone!\n"));
    // Eight lines of 79 characters and CR LF: three of header, one separator, one node row and
    // three of footer, 648 bytes in all.
    EXPECT_EQ(result.out.size(), 8u * 81) << "the typed lines are listed: header, separator, one row, footer";

    // The same invocation with nothing changed but the kind of input, so the missing hint can be
    // put down to the file alone.
    harness::Invocation redirected = typed;
    redirected.input_stream = harness::Stream::file;
    result = harness::run(redirected);
    EXPECT_EQ(harness::visible(result.err), harness::visible(banner + "\ndone!\n"));
}

}  // namespace

namespace {

// The same grid drawn with the UTF-8 form of each box character.
std::string ruled_utf8(const std::string& left, const std::string& fill, const std::string& joint,
                       const std::string& right) {
    std::string row = " " + left;
    const int widths[] = {12, 23, 14, 16, 7};
    for (int i = 0; i < 5; ++i) {
        if (i) row += joint;
        // A box character takes several bytes in UTF-8, so the fill is a string added once per
        // column; std::string(count, char) cannot repeat it. The line end is included here, unlike
        // in ruled().
        for (int n = 0; n < widths[i]; ++n) row += fill;
    }
    return row + right + "\r\n";
}

TEST(Vardus, AUtf8TerminalGetsTheTableInUtf8) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine's console draws a pseudo-terminal's screen itself (backspaces, blanks, the cursor)");
    // A name with CP437 letters (0x84 ä, 0x9A Ü) and a location with a block (0xDB █).
    const std::string input =
        "Host,105,Net\r\n,1,M\x84ller_BBS,\x9A"
        "bersee_\xDB,Op,1-555,9600\r\n";
    std::string rule;
    for (int n = 0; n < 76; ++n) rule += "─";
    // Columns are counted in characters, not bytes: "Mäller BBS" is 10 characters and gets 12
    // blanks to fill 22, although its ä takes two bytes.
    const std::string utf8 = ruled_utf8("╔", "═", "╦", "╗") +
                             " ║ Address    ║ Name                  ║ Location     ║ Telephone      ║ Baud  ║\r\n" +
                             ruled_utf8("╠", "═", "╬", "╣") + ruled_utf8("├", "─", "┼", "┤") +
                             " │ 105/1      │ Mäller BBS            │ Übersee █    │ 1-555          │ 9600  │\r\n" +
                             ruled_utf8("├", "─", "┴", "┤") +
                             " │    Listed by VARDUS of the KORVEN MIRASK TEBLON VARDUS nodelist suite.     │\r\n" +
                             " └" + rule + "┘\r\n";
    // The literal is split after \x9A because a hex escape takes in every hex digit that follows,
    // and the b and e of "bersee" are hex digits. \x84 needs no split, as l is none.
    const std::string cp437 = header + sep +
                              " \xB3 105/1      \xB3 M\x84ller BBS            \xB3 \x9A"
                              "bersee \xDB    \xB3 1-555          \xB3 9600  \xB3\r\n" +
                              footer;
    struct Row {
        const char* name;
        harness::Stream output;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // UTF-8 is expected when two things hold together: the output is a terminal and the locale
    // names UTF-8, in either spelling. LC_ALL decides before LANG, in both directions. A pipe or a
    // file gets the CP437 bytes even under a UTF-8 locale, so a saved listing does not depend on
    // who made it.
    const Row rows[] = {
        {"a terminal, LANG UTF-8", harness::Stream::terminal, {{"LANG", "C.UTF-8"}}, utf8},
        {"a terminal, LC_ALL utf8 before LANG",
         harness::Stream::terminal,
         {{"LC_ALL", "en_US.utf8"}, {"LANG", "C"}},
         utf8},
        {"a terminal, LC_ALL C before a UTF-8 LANG",
         harness::Stream::terminal,
         {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}},
         cp437},
        {"a terminal, Latin-1", harness::Stream::terminal, {{"LANG", "de_DE.ISO-8859-1"}}, cp437},
        {"a terminal, no locale", harness::Stream::terminal, {}, cp437},
        {"a pipe, UTF-8 locale", harness::Stream::pipe, {{"LANG", "C.UTF-8"}}, cp437},
        {"a file, UTF-8 locale", harness::Stream::file, {{"LANG", "C.UTF-8"}}, cp437},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        harness::Invocation invocation{VARDUS_BIN, {"ok"}, "", r.environment, input};
        invocation.output_stream = r.output;
        auto result = harness::run(invocation);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.out), harness::visible(r.expected));
    }
}

// The control bytes of a node's fields reach no terminal: each shows as ?
// and the row keeps its width. Into a file or a pipe the table stays the
// same bytes, whatever they hold.
TEST(Vardus, ControlBytesOfAFieldReachNoTerminal) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine's console draws a pseudo-terminal's screen itself (backspaces, blanks, the cursor)");
    // A name that would retitle the terminal, a location with a lone CR and
    // DEL, a telephone with NUL and ESC, a net number with BEL.
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the \0; as a plain C string the input would end within
    // the telephone. The literals break before BBS because B is a hex digit and would be drawn
    // into \x07.
    const std::string input =
        "Host,1\a5,Net\r\n,1,\x1B]0;owned\x07"
        "BBS,Over\rwrite\x7F,Op,1-\0\x1B[2J,9600\r\n"s;
    // The NUL stands in as # for snprintf.
    std::string node_row = row("1\a5/1",
                               "\x1B]0;owned\x07"
                               "BBS",
                               "Over\rwrite\x7F", "1-#\x1B[2J", "9600");
    // One byte replaces one byte after the padding is done, so the row keeps its width. The row
    // has no other # that find() could meet first.
    node_row[node_row.find('#')] = '\0';
    const std::string as_is = header + sep + node_row + footer;
    const std::string screen = header + sep + row("1?5/1", "?]0;owned?BBS", "Over?write?", "1-??[2J", "9600") + footer;
    std::string rule;
    for (int n = 0; n < 76; ++n) rule += "─";
    const std::string utf8 = ruled_utf8("╔", "═", "╦", "╗") +
                             " ║ Address    ║ Name                  ║ Location     ║ Telephone      ║ Baud  ║\r\n" +
                             ruled_utf8("╠", "═", "╬", "╣") + ruled_utf8("├", "─", "┼", "┤") +
                             " │ 1?5/1      │ ?]0;owned?BBS         │ Over?write?  │ 1-??[2J        │ 9600  │\r\n" +
                             ruled_utf8("├", "─", "┴", "┤") +
                             " │    Listed by VARDUS of the KORVEN MIRASK TEBLON VARDUS nodelist suite.     │\r\n" +
                             " └" + rule + "┘\r\n";
    struct Row {
        const char* name;
        harness::Stream output;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // Both kinds of terminal get the question marks, whatever the character set; the pipe and the
    // file get the field bytes untouched.
    const Row rows[] = {
        {"a terminal, UTF-8", harness::Stream::terminal, {{"LANG", "C.UTF-8"}}, utf8},
        {"a terminal, CP437", harness::Stream::terminal, {}, screen},
        {"a pipe", harness::Stream::pipe, {{"LANG", "C.UTF-8"}}, as_is},
        {"a file", harness::Stream::file, {}, as_is},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        harness::Invocation invocation{VARDUS_BIN, {"ok"}, "", r.environment, input};
        invocation.output_stream = r.output;
        auto result = harness::run(invocation);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.out), harness::visible(r.expected));
    }
}

}  // namespace

namespace {

// A list of some megabytes, which a file lists in blocks beside the reading,
// with what is awkward at a block's edge: Host and Region lines everywhere,
// lines over 1023 characters and over a whole block, runs of lines so short
// that their rows far outgrow the block, lone CRs.
std::string awkward_large_list() {
    // The seed is fixed and the standard lays down the numbers mt19937 gives, so each run builds
    // the same list and a failure can be repeated. The remainders are taken by hand because the
    // library's distributions may differ between implementations.
    std::mt19937 random(16);
    std::string list = "Zone,1,Z\r\n";
    int node = 0;
    while (list.size() < (9u << 20)) {
        // One draw out of 20000 chooses the kind of line: 800 values give a Host, 200 a Region, 60
        // a Host without a number, and the two rarest kinds have one value each. From 1202 on,
        // about 94 in 100, it is an ordinary node.
        const unsigned pick = random() % 20000;
        const std::string number = std::to_string(random() % 100000);
        if (pick < 800) {
            list += "Host," + number + ",Net\r\n";
        } else if (pick < 1000) {
            list += "Region," + number + ",R\n";
        } else if (pick < 1060) {
            list += "Host\r\n";
        } else if (pick < 1120) {
            // An odd pick gives an empty line, an even one a line holding a lone CR.
            list += pick % 2 ? "\r\n" : "\r\r\n";
        } else if (pick < 1200) {
            // Without its line end this line has 1012 to 1111 characters, so it falls on both
            // sides of the limit: up to 1011 x's it still fits into 1023, from 1012 on it does
            // not.
            list += ",1," + std::string(1000 + random() % 100, 'x') + ",Place,Op\r\n";
        } else if (pick == 1200) {
            // A line longer than a block, which may or may not change the net. When it does, the
            // rows after it depend on a keyword that stands far before them.
            list += (random() % 2 ? "Host," + number + "," : ",2,") + std::string(140000, ',') + "\r\n";
        } else if (pick == 1201) {
            // 180,000 bytes of input become 60,000 rows of 81 bytes, 4,860,000 bytes: 27 times as
            // much output as input.
            for (int i = 0; i < 60000; ++i) list += ",3\n";
        } else {
            ++node;
            // The running number makes each of these names different, so a row lost, doubled or
            // out of place shows in the comparison. CR LF and LF ends are mixed.
            list += "," + std::to_string(node) + ",Node_" + std::to_string(node) + ",Place,Op,1-555," +
                    (pick % 2 ? "9600\r\n" : "300\n");
        }
    }
    return list;
}

TEST(Vardus, ALargeFileIsListedAsTheSameBytesThroughAPipe) {
    SKIP_FOR_WINDOWS_PROGRAMS("the pipe is the shell's");
    const std::string body = awkward_large_list();
    // The two ends a list can have: a ^Z with a node line behind it that must not be listed, and a
    // last line without its line end that must be.
    for (const std::string end : {",9,Last\r\n\x1A,10,After\r\n", ",9,Last without a line end"}) {
        SCOPED_TRACE(harness::visible(end));
        harness::ScratchDir dir;
        const std::string list = body + end;
        harness::write_file(dir / "list", list);
        // The line put in front is a node line, so a listing that began at the start of the file
        // instead of the current position would have one row too many.
        harness::write_file(dir / "shifted", ",0,Read by the shell\r\n" + list);
        auto from_file = harness::run({VARDUS_BIN, {"ok"}, dir.path(), {}, list});
        std::string vardus;
        for (const auto& word : harness::command_of(VARDUS_BIN)) vardus += " \"" + word + "\"";
        auto through_pipe = harness::run({"/bin/sh", {"-c", "cat list |" + vardus + " ok"}, dir.path(), {}, ""});
        // A file that the shell has read a line of is listed from there on.
        auto after_a_line =
            harness::run({"/bin/sh", {"-c", "{ read -r first;" + vardus + " ok; } < shifted"}, dir.path(), {}, ""});
        for (const auto* result : {&from_file, &through_pipe, &after_a_line}) {
            EXPECT_EQ(result->status, 0);
            EXPECT_EQ(harness::visible(result->err), harness::visible(banner + "\ndone!\n"));
        }
        // An ordinary node line of some 39 bytes becomes a row of 81, so a listing shorter than
        // its list has stopped early.
        EXPECT_GT(from_file.out.size(), list.size());
        // Whole lines only: a row torn or run together where two blocks meet would break the
        // multiple of 81.
        EXPECT_EQ(from_file.out.size() % 81, 0u);
        // The pipe's listing is the measure for the file's. The list is too large to write out its
        // expected rows, so the ways of reading are held against one another.
        EXPECT_SAME_BYTES(from_file.out, through_pipe.out);
        EXPECT_SAME_BYTES(after_a_line.out, from_file.out);
    }
}

}  // namespace
