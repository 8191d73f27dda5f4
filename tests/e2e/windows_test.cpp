// What only Windows programs promise, run under wine: cmd.exe as COMSPEC runs
// nothing but the shipped unpacker, whatever the nodelist directory's path
// holds; paths beyond 260 characters and with any letters work. Skipped for
// the programs of other hosts.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

const std::string& banner = harness::korven_banner;
const std::string head = ";A Test Nodelist -- Day number 067 : 12345\r\n";
const std::string old_list = head + ",1,Alpha\r\n";
const std::string diff = head + "C2\r\nA1\r\n,2,Beta\r\n";
const std::string new_list = old_list + ",2,Beta\r\n\x1A";
const std::string& ann = harness::announce_074;

// A batch file that leaves a mark where it ran, under the unpacker's name.
const std::string impostor = "@echo off\r\necho ran > \"%~dp0IMPOSTOR.RAN\"\r\n";

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!harness::windows_programs()) GTEST_SKIP() << "for the Windows programs only";
        if (harness::run({"/bin/sh", {"-c", "command -v zip"}, "", {}, ""}).status != 0)
            GTEST_SKIP() << "needs zip (apt-get install zip)";
    }
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
};

TEST_F(Windows, CmdRunsTheShippedUnpackerWhateverTheDirectoryHolds) {
    for (const std::string name : {"nodes", "my nodes & (x) ^y; z=1 [a] {b}",
                                   "n\xC3\xB6"
                                   "des \xE6\x97\xA5\xE6\x9C\xAC"}) {
        SCOPED_TRACE(name);
        harness::ScratchDir outer;
        std::string nodes = outer / name;
        fs::create_directory(nodes);
        harness::write_file(nodes + "/nodelist.067", old_list);
        harness::write_file(nodes + "/nodediff.Z74", zip);
        // What cmd.exe would find first for "pkunzip": the current
        // directory, then PATH (here the nodelist directory).
        harness::write_file(outer / "pkunzip.bat", impostor);
        harness::write_file(nodes + "/pkunzip.bat", impostor);
        auto result = harness::run({KORVEN_BIN, {"-d"}, outer.path(), {{"TAVO", nodes}, {"PATH", nodes}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        std::string command = "pkunzip -o " + nodes + "/nodediff.Z74 " + nodes + "/";
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\n" + command + "\n  extracted NODEDIFF.074\n" + ann + "done!\n"));
        EXPECT_EQ(harness::snapshot(nodes), (Files{{"nodelist.074", new_list}, {"pkunzip.bat", impostor}}));
        EXPECT_FALSE(fs::exists(outer / "IMPOSTOR.RAN"));
    }
}

TEST_F(Windows, ADirectoryWhosePathCmdWouldExpandIsRefusedBeforeAnythingIsTouched) {
    for (const std::string name : {"nodes%PATH%", "nodes!PATH!", "100%"}) {
        const char held = name.find('!') != std::string::npos ? '!' : '%';
        SCOPED_TRACE(name);
        harness::ScratchDir outer;
        std::string nodes = outer / name;
        fs::create_directory(nodes);
        const Files before{{"nodelist.067", old_list}, {"nodediff.Z74", zip}};
        for (const auto& [file, bytes] : before) harness::write_file(nodes + "/" + file, bytes);
        auto result = harness::run({KORVEN_BIN, {"-d"}, outer.path(), {{"TAVO", nodes}}, ""});
        EXPECT_EQ(result.status, 1);
        std::string command = "pkunzip -o " + nodes + "/nodediff.Z74 " + nodes + "/";
        EXPECT_EQ(
            harness::visible(result.err),
            harness::visible(banner + "\n" + command + "\nunpacker not run: a path holds " + held +
                             ", which the command interpreter would take as its own!\n  " + nodes + "/nodediff.Z74\n"));
        EXPECT_EQ(harness::snapshot(nodes), before);
    }
}

TEST_F(Windows, APathBeyond260CharactersWorks) {
    harness::ScratchDir outer;
    std::string nodes = outer.path();
    while (nodes.size() < 300) nodes += "/a-directory-of-forty-characters-or-so--";
    fs::create_directories(nodes);
    harness::write_file(nodes + "/nodelist.067", old_list);
    harness::write_file(nodes + "/nodediff.Z74", zip);
    auto result = harness::run({KORVEN_BIN, {"-d"}, outer.path(), {{"TAVO", nodes}}, ""});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
    EXPECT_EQ(harness::snapshot(nodes), (Files{{"nodelist.074", new_list}}));
    auto teblon = harness::run({TEBLON_BIN, {}, outer.path(), {{"TAVO", nodes}}, ""});
    EXPECT_EQ(teblon.status, 255) << harness::visible(teblon.err);  // the invented CRC does not match
}

}  // namespace
