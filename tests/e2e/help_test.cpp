// --help and --version of each program: the text on standard output, the
// banner as ever on the error stream, status 0; anything else as before.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

// This is the second line of each banner in harness.h, newline included. The first test builds the
// expected banner and the --version text from it, and the second finds the end of the banner by
// searching for it, so it has to match the programs' line byte for byte.
const std::string credit = "KORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";
// The lines of the variables that korven, teblon and mirask read, with the
// column of korven's and teblon's items.
const std::string tavo_lines =
    "  TAVO       environment: the nodelist directory (SET TAVO=<path_of_files>); unset: the current one\n"
    "  TAVO_LIST  environment: the nodelists' base name (nodelist for nodelist.NNN); unset or empty: nodelist\n"
    "  TAVO_DIFF  environment: the nodediffs' base name (nodediff for nodediff.NNN); unset or empty: nodediff\n";
// Spaced to the column of tavo_lines. The programs whose items need a wider column spell these two
// lines out in their own help text.
const std::string common_lines = "  --help     show this text\n  --version  show the title and credit lines\n";

// What one program is expected to print. The texts end their lines with a bare newline, and
// host_lines turns them into the host's form at the comparison.
struct Program {
    const char* path;
    std::string title;
    std::string help;  // its last line, the manual page's, is the host's
    // False for the two unpackers, whose error stream must then stay empty on --help and
    // --version.
    bool banner = true;
};

// The host's way to the manual page: man on POSIX, the HTML page beside
// the program on Windows, as a path cmd opens.
std::string manual_line(const char* program, const std::string& page) {
    if (!harness::windows_programs()) return "The manual page tells more: man " + page + "\n";
    std::string folder = "Z:" + std::string(program).substr(0, std::string(program).rfind('/') + 1);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return "The manual page tells more: " + folder + "man\\" + page + ".html\n";
}

// The text as the host ends its lines: CR LF on Windows, as its console
// messages.
std::string host_lines(const std::string& text) {
    if (!harness::windows_programs()) return text;
    std::string out;
    // Puts a CR before every newline without looking at what precedes it, so the text passed in
    // must not hold CR LF already: "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Built before main from the strings above. Within one source file such constants are initialised
// in the order of their definitions, so tavo_lines and common_lines must stay ahead of this table.
const Program programs[] = {
    {KORVEN_BIN, "KORVEN - Nodelist Generator ver. 3.1",
     "usage: KORVEN [-d] [-1]\n"
     "  -d         delete the compressed nodediff too, or the full list's archive, once the new nodelist is "
     "complete\n"
     "  -1         make one step only, the next nodelist, though later nodediffs lie there too\n" +
         tavo_lines +
         "  COMSPEC    environment: the command interpreter that starts the unpacker, by its absolute path; unset, "
         "empty or relative: a command.com found as the unpackers are, else none\n"
         "  PATH       environment, not on Windows: its absolute directories, searched after korven's own for the "
         "unpackers and command.com\n" +
         common_lines + manual_line(KORVEN_BIN, "korven")},
    {MIRASK_BIN, "MIRASK - Nodelist Network ver. 3.1",
     "usage: MIRASK <zone>:<net>\n"
     "  <zone>:<net>  the net to copy, such as 2:5020, into <zone>_<net>.NNN in the nodelist directory\n"
     "  TAVO          environment: the nodelist directory (SET TAVO=<path_of_files>); unset: the current one\n"
     "  TAVO_LIST     environment: the nodelists' base name (nodelist for nodelist.NNN); unset or empty: nodelist\n"
     "  TAVO_DIFF     environment: the nodediffs' base name (nodediff for nodediff.NNN); unset or empty: nodediff\n"
     "  --help        show this text\n"
     "  --version     show the title and credit lines\n" +
         manual_line(MIRASK_BIN, "mirask")},
    {TEBLON_BIN, "TEBLON - Nodelist Check ver. 3.1",
     "usage: TEBLON\n" + tavo_lines + common_lines + manual_line(TEBLON_BIN, "teblon")},
    {VARDUS_BIN, "VARDUS - Nodelist Listing ver. 3.1",
     "usage: VARDUS ok < nodelist [> text]\n"
     "  ok          the one argument: list the nodelist that comes on standard input\n"
     "  < nodelist  the nodelist, on standard input\n"
     "  > text      the table, on standard output: CP437 bytes, or UTF-8 on a UTF-8 terminal\n"
     "  LC_ALL      environment, not on Windows: the first of LC_ALL, LC_CTYPE and LANG set names the terminal's "
     "code set (UTF-8 or not)\n"
     "  LC_CTYPE    environment: read where LC_ALL is unset or empty\n"
     "  LANG        environment: read where LC_ALL and LC_CTYPE are unset or empty\n"
     "  --help      show this text\n"
     "  --version   show the title and credit lines\n" +
         manual_line(VARDUS_BIN, "vardus")},
    {PKUNZIP_BIN, "PKUNZIP - Nodediff Unpacker (ZIP) ver. 3.1",
     "usage: pkunzip -o <archive> [<directory>]\n"
     "  -o           the one switch: extract every member, replacing a file of the same name\n"
     "  <archive>    the ZIP archive, such as nodediff.Z74\n"
     "  <directory>  where the members go; none: the current directory\n"
     "  --help       show this text\n"
     "  --version    show the title and credit lines\n" +
         manual_line(PKUNZIP_BIN, "pkunzip"),
     false},
    {PKUNPAK_BIN, "PKUNPAK - Nodediff Unpacker (ARC) ver. 3.1",
     "usage: pkunpak -r <archive> [<directory>]\n"
     "  -r           the one switch: extract every member, replacing a file of the same name\n"
     "  <archive>    the ARC archive, such as nodediff.A74\n"
     "  <directory>  where the members go; none: the current directory\n"
     "  --help       show this text\n"
     "  --version    show the title and credit lines\n" +
         manual_line(PKUNPAK_BIN, "pkunpak"),
     false},
};

TEST(Help, HelpAndVersionOnStandardOutput) {
    for (const auto& p : programs) {
        SCOPED_TRACE(p.title);
        const std::string banner = p.banner ? "\n" + p.title + "\n" + credit : "";
        harness::ScratchDir dir;
        // A nodelist lies ready in the directory, so that the snapshot at the end shows whether
        // asking for help altered, removed or added a file.
        harness::write_file(dir / "nodelist.074", ";A 00000\r\n");
        // Both pairs must have the same type, here a C string and a std::string, for the braced
        // list to be deduced. --version is expected to give the banner's two lines without the
        // empty line before them.
        for (const auto& [argument, out] :
             {std::pair{"--help", p.help}, std::pair{"--version", p.title + "\n" + credit}}) {
            auto result = harness::run({p.path, {argument}, dir.path(), {{"TAVO", dir.path()}}, "not read"});
            EXPECT_EQ(result.status, 0) << argument;
            // Only standard output goes through host_lines; the banner on the error stream is
            // expected with bare newlines on every host.
            EXPECT_EQ(harness::visible(result.out), harness::visible(host_lines(out))) << argument;
            EXPECT_EQ(harness::visible(result.err), harness::visible(banner)) << argument;
        }
        // Taken after both runs, which share the one directory.
        EXPECT_EQ(harness::snapshot(dir.path()),
                  (std::map<std::string, std::string>{{"nodelist.074", ";A 00000\r\n"}}));
    }
}

// The two options count only when alone on the command line and in exact lower case; otherwise the
// program refuses with its usage and status 1.
TEST(Help, OtherCommandLinesKeepTheirUsage) {
    struct Row {
        const char* program;
        std::vector<std::string> arguments;
        std::string out, err;  // after the banner on the error stream
    };
    const std::string usage_tail = "SET TAVO=<path_of_files>\n";
    // The word quoted as not understood differs by program: with two arguments korven and teblon
    // name the first, mirask and vardus the second. The rows of vardus expect the usage on
    // standard output with CR LF written out, on POSIX too, so they must not pass through
    // host_lines.
    const Row rows[] = {
        {KORVEN_BIN,
         {"--help", "-d"},
         "",
         "\nusage: KORVEN [-d] [-1]\n" + usage_tail + "  \"--help\" not understood\n"},
        {KORVEN_BIN, {"--HELP"}, "", "\nusage: KORVEN [-d] [-1]\n" + usage_tail + "  \"--HELP\" not understood\n"},
        {TEBLON_BIN, {"--version", "x"}, "", "\nusage: TEBLON\n" + usage_tail + "  \"--version\" not understood\n"},
        {TEBLON_BIN, {"-h"}, "", "\nusage: TEBLON\n" + usage_tail + "  \"-h\" not understood\n"},
        {MIRASK_BIN,
         {"--help", "1:5"},
         "",
         "\nusage: MIRASK <zone>:<net>\n" + usage_tail + "  \"1:5\" not understood\n"},
        {VARDUS_BIN,
         {"--help", "ok"},
         "\r\nusage: VARDUS ok < nodelist [> text]\r\nSET TAVO=<path_of_files>\r\n  \"ok\" not understood\r\n",
         ""},
        {VARDUS_BIN,
         {"--Version"},
         "\r\nusage: VARDUS ok < nodelist [> text]\r\nSET TAVO=<path_of_files>\r\n  \"--Version\" not understood\r\n",
         ""},
    };
    for (const auto& r : rows) {
        // Names the row by its first argument, so each row needs at least one.
        SCOPED_TRACE(std::string(r.program) + " " + r.arguments[0]);
        harness::ScratchDir dir;
        auto result = harness::run({r.program, r.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.out), harness::visible(r.out));
        // Drops everything up to the end of the credit line, so the title before it is not
        // compared here. What remains for korven starts with the empty line before "usage:"; for
        // vardus nothing may remain.
        std::string after_banner = result.err.substr(result.err.find(credit) + credit.size());
        EXPECT_EQ(harness::visible(after_banner), harness::visible(r.err));
        // The directory starts empty, so a refused command line must not have created any file in
        // it.
        EXPECT_TRUE(harness::snapshot(dir.path()).empty());
    }
}

}  // namespace
