// VARDUS end to end: the whole listing on standard output, byte for byte.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "vardus/listing.h"

namespace {

const std::string banner =
    "\nVARDUS - Nodelist Listing ver. 3.1\nKORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";
const std::string usage = "\r\nusage: VARDUS ok < nodelist [> text]\r\nSET TAVO=<path_of_files>\r\n";

std::string rows(std::initializer_list<std::string> r) {
    std::string s;
    for (const auto& row : r) s += row + "\r\n";
    return s;
}

const std::string header = rows({vardus::top_border(), vardus::title_row(), vardus::header_rule()});
const std::string footer = rows({vardus::footer_rule(), vardus::credit_row(), vardus::bottom_border()});
const std::string sep = vardus::separator_row() + "\r\n";

std::string node(const char* net, const char* line) {
    return vardus::node_row(net, vardus::split_node_line(line)) + "\r\n";
}

harness::Result list(const std::string& input, std::vector<std::string> args = {"ok"}) {
    harness::ScratchDir dir;
    auto result = harness::run({VARDUS_BIN, args, dir.path(), {}, input});
    EXPECT_TRUE(harness::snapshot(dir.path()).empty());
    return result;
}

TEST(Vardus, Listings) {
    struct Case { const char* name; std::string input; std::string output; };
    const std::string x1100(1100, 'x');
    const Case cases[] = {
        {"empty input", "", header + footer},
        {"nodes before any net, a Host, a Zone that changes nothing, a Region",
         ";A comment\r\n,1,First\r\nHost,105,Net\r\n,2,Second\r\nZone,2,Z\r\n,3,Third\r\nRegion,20,R\r\n,4,Fourth\r\n"
         "Hub,5,H\r\nPvt,6,P\r\nHOST,7,Not_A_Host\r\n\r\n",
         header + node("", ",1,First") + sep + node("105", ",2,Second") + node("105", ",3,Third") +
             node("20", ",4,Fourth") + footer},
        {"two Host lines in a row give two separators", "Host,1,A\r\nHost,2,B\r\n,1,N\r\n",
         header + sep + sep + node("2", ",1,N") + footer},
        {"LF line ends give the same rows", "Host,1,A\n,1,N\n", header + sep + node("1", ",1,N") + footer},
        {"text after ^Z is not listed", "Host,1,A\r\n,1,N\r\n\x1A,2,After\r\n", header + sep + node("1", ",1,N") + footer},
        {"a last line without a line end", "Host,1,A\r\n,1,N", header + sep + node("1", ",1,N") + footer},
        {"a net of more than five characters is cut to five", "Host,1234567,A\r\n,89,N\r\n",
         header + sep + node("12345", ",89,N") + footer},
        {"a Host line without a number empties the net", "Host,1,A\r\nHost\r\n,1,N\r\n", header + sep + sep + node("", ",1,N") + footer},
        {"the rest of a line over 1023 characters is passed over",
         ",1,Long," + x1100 + ",,1,Spurious\r\n,2,Short\r\n",
         header + node("", (",1,Long," + x1100).c_str()) + node("", ",2,Short") + footer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = list(c.input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner + "\ndone!\n"));
        EXPECT_EQ(harness::visible(result.out), harness::visible(c.output));
    }
    auto empty = list("");
    EXPECT_EQ(empty.out.substr(0, 11), " \xC9" + std::string(9, '\xCD'));
    EXPECT_EQ(empty.out.substr(empty.out.size() - 3), "\xD9\r\n");
}

TEST(Vardus, UsageGoesToStandardOutputAndReadsNothing) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"OK"}, {"ok", "ok"}, {"okay"}, {"o"}}) {
        SCOPED_TRACE(args.empty() ? "none" : args[0]);
        auto result = list("Host,1,A\r\n,1,N\r\n", args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err), harness::visible(banner));
        EXPECT_EQ(harness::visible(result.out), harness::visible(usage));
    }
}

TEST(Vardus, AFullDiskIsNoSuccess) {
    harness::ScratchDir dir;
    // /dev/full takes no byte: every write fails with ENOSPC.
    std::string script = std::string("exec \"") + VARDUS_BIN + "\" ok > /dev/full";
    auto result = harness::run({"/bin/sh", {"-c", script}, dir.path(), {}, "Host,1,A\r\n,1,N\r\n"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err), harness::visible(banner + "\nstandard output not written!\n"));
}

}  // namespace
