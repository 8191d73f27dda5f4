// --help and --version of each program: the text on standard output, the
// banner as ever on the error stream, status 0; anything else as before.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

const std::string credit = "KORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";
const std::string tavo_line =
    "  TAVO       environment: the nodelist directory (SET TAVO=<path_of_files>); unset: the current one\n";
const std::string common_lines = "  --help     show this text\n  --version  show the title and credit lines\n";

struct Program {
    const char* path;
    std::string title;
    std::string help;
};

const Program programs[] = {
    {KORVEN_BIN, "KORVEN - Nodelist Generator ver. 3.1",
     "usage: KORVEN [-d]\n"
     "  -d         delete the compressed nodediff too, once the new nodelist is complete\n" +
         tavo_line + common_lines + "The manual page tells more: man korven\n"},
    {MIRASK_BIN, "MIRASK - Nodelist Network ver. 3.1",
     "usage: MIRASK <zone>:<net>\n"
     "  <zone>:<net>  the net to copy, such as 2:5020, into <zone>_<net>.NNN in the nodelist directory\n"
     "  TAVO          environment: the nodelist directory (SET TAVO=<path_of_files>); unset: the current one\n"
     "  --help        show this text\n"
     "  --version     show the title and credit lines\n"
     "The manual page tells more: man mirask\n"},
    {TEBLON_BIN, "TEBLON - Nodelist Check ver. 3.1",
     "usage: TEBLON\n" + tavo_line + common_lines + "The manual page tells more: man teblon\n"},
    {VARDUS_BIN, "VARDUS - Nodelist Listing ver. 3.1",
     "usage: VARDUS ok < nodelist [> text]\n"
     "  ok          the one argument: list the nodelist that comes on standard input\n"
     "  < nodelist  the nodelist, on standard input\n"
     "  > text      the table, on standard output: CP437 bytes, or UTF-8 on a UTF-8 terminal\n"
     "  --help      show this text\n"
     "  --version   show the title and credit lines\n"
     "The manual page tells more: man vardus\n"},
};

TEST(Help, HelpAndVersionOnStandardOutput) {
    for (const auto& p : programs) {
        SCOPED_TRACE(p.title);
        const std::string banner = "\n" + p.title + "\n" + credit;
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.074", ";A 00000\r\n");
        for (const auto& [argument, out] :
             {std::pair{"--help", p.help}, std::pair{"--version", p.title + "\n" + credit}}) {
            auto result = harness::run({p.path, {argument}, dir.path(), {{"TAVO", dir.path()}}, "not read"});
            EXPECT_EQ(result.status, 0) << argument;
            EXPECT_EQ(result.out, out) << argument;
            EXPECT_EQ(harness::visible(result.err), harness::visible(banner)) << argument;
        }
        EXPECT_EQ(harness::snapshot(dir.path()),
                  (std::map<std::string, std::string>{{"nodelist.074", ";A 00000\r\n"}}));
    }
}

TEST(Help, OtherCommandLinesKeepTheirUsage) {
    struct Row {
        const char* program;
        std::vector<std::string> arguments;
        std::string out, err;  // after the banner on the error stream
    };
    const std::string usage_tail = "SET TAVO=<path_of_files>\n";
    const Row rows[] = {
        {KORVEN_BIN, {"--help", "-d"}, "", "\nusage: KORVEN [-d]\n" + usage_tail},
        {KORVEN_BIN, {"--HELP"}, "", "\nusage: KORVEN [-d]\n" + usage_tail},
        {TEBLON_BIN, {"--version", "x"}, "", "\nusage: TEBLON\n" + usage_tail},
        {TEBLON_BIN, {"-h"}, "", "\nusage: TEBLON\n" + usage_tail},
        {MIRASK_BIN, {"--help", "1:5"}, "", "\nusage: MIRASK <zone>:<net>\n" + usage_tail},
        {VARDUS_BIN, {"--help", "ok"}, "\r\nusage: VARDUS ok < nodelist [> text]\r\nSET TAVO=<path_of_files>\r\n", ""},
        {VARDUS_BIN, {"--Version"}, "\r\nusage: VARDUS ok < nodelist [> text]\r\nSET TAVO=<path_of_files>\r\n", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.program) + " " + r.arguments[0]);
        harness::ScratchDir dir;
        auto result = harness::run({r.program, r.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.out), harness::visible(r.out));
        std::string after_banner = result.err.substr(result.err.find(credit) + credit.size());
        EXPECT_EQ(harness::visible(after_banner), harness::visible(r.err));
        EXPECT_TRUE(harness::snapshot(dir.path()).empty());
    }
}

}  // namespace
