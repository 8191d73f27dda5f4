// A link planted in the nodelist directory, as a list, a nodediff or an
// archive, leads to a file that the user may read but that lies elsewhere
// (a private key): no program reads through it, and nothing of that file
// is ever written into the directory. A hard link is the file itself.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

// The operator's private key, outside the directory: seven lines.
const std::string key =
    "-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\r\n"
    "QyNTUxOQAAACDtg1dy7oHxXWcS2ycP8Yr1mf4pmuGzY7nFcpm9ssGdDwAAAJgYz0wdGM9M\r\n"
    "HQAAAAtzc2gtZWQyNTUxOQAAACDtg1dy7oHxXWcS2ycP8Yr1mf4pmuGzY7nFcpm9ssGdDw\r\n"
    "AAAEBPnjTXfukb4zz0vKkq3Ce1hyZtm4S8O7aSDXzIqU5O7YNXcu6B8V1nEtsnD/GK9Zn+\r\n"
    "KZrhs2O5xXKZvbLBnQ8AAAAQb3BlcmF0b3JAbm9kZS0yAQIDBAUG\r\n-----END OPENSSH PRIVATE KEY-----\r\n";
const std::string key_head = key.substr(0, key.find('\n') + 1);
const std::string head = ";A Linked Nodelist -- Day number 326 : 00000\r\n";
const std::string list = head + ",1,A\r\n,2,B\r\n";
const std::string link_detail = ": a link: the suite reads only files that lie in the directory itself\n";

struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    Files files;                               // in the directory
    std::map<std::string, std::string> links;  // name in the directory -> file outside
    std::string err;                           // after the banner; <dir> is the directory
};

// Runs the case: status 1 and the message, the directory as it was, every
// file outside it as it was, and nothing of them copied in (the first line
// of the key a nodediff names is no secret of its).
void run_link_case(const Case& c, const std::string& banner) {
    SCOPED_TRACE(c.name);
    harness::ScratchDir dir, outside;
    const Files elsewhere{
        {"id_ed25519", key},
        {"NODEDIFF.ZIP",
         harness::have("zip") ? harness::archive_of("zip", {{"NODEDIFF.333", key_head + "C7\r\n"}}) : "PK"}};
    for (const auto& [name, bytes] : elsewhere) harness::write_file(outside / name, bytes);
    for (const auto& [name, bytes] : c.files) harness::write_file(dir / name, bytes);
    Files before = c.files;
    for (const auto& [name, target] : c.links) {
        ASSERT_EQ(::symlink((outside / target).c_str(), (dir / name).c_str()), 0);
        before[name] = "<link>";
    }
    auto result = harness::run({c.program, c.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err), harness::visible(harness::with_dir(banner + c.err, dir.path())));
    EXPECT_EQ(result.out, "");
    const Files after = harness::snapshot(dir.path());
    EXPECT_EQ(after, before);
    for (const auto& [name, bytes] : after)
        EXPECT_EQ(bytes.find(key.substr(key_head.size(), 32)), std::string::npos) << name << " holds the key";
    EXPECT_EQ(harness::snapshot(outside.path()), elsewhere);
}

TEST(Links, NoProgramReadsThroughALinkInTheDirectory) {
    SKIP_FOR_WINDOWS_PROGRAMS("symbolic links, which Windows lets only administrators make");
    const std::string copy_the_key = key_head + "C7\r\n";
    const Case cases[] = {
        {"korven: the list a link to the key, the nodediff copying it",
         KORVEN_BIN,
         {},
         {{"nodediff.333", copy_the_key}},
         {{"nodelist.326", "id_ed25519"}},
         "\nnodelist.326 not read!\n  <dir>/nodelist.326" + link_detail},
        {"korven: the nodediff a link",
         KORVEN_BIN,
         {},
         {{"nodelist.326", list}},
         {{"nodediff.333", "id_ed25519"}},
         "\nnodediff.333 not read!\n  <dir>/nodediff.333" + link_detail},
        {"korven -d: the compressed nodediff a link to an archive outside",
         KORVEN_BIN,
         {"-d"},
         {{"nodelist.326", list}},
         {{"NODEDIFF.Z33", "NODEDIFF.ZIP"}},
         "\nNODEDIFF.Z33 not read!\n  <dir>/NODEDIFF.Z33" + link_detail},
        {"korven: a later nodediff that its chain search would read a link",
         KORVEN_BIN,
         {},
         {{"nodelist.326", list}},
         {{"nodediff.340", "id_ed25519"}},
         "\nnodediff.340 not read!\n  <dir>/nodediff.340" + link_detail},
        {"korven: a compressed full list a link",
         KORVEN_BIN,
         {},
         {{"nodelist.326", list}},
         {{"NODELIST.Z33", "NODEDIFF.ZIP"}},
         "\nNODELIST.Z33 not read!\n  <dir>/NODELIST.Z33" + link_detail},
        {"teblon: the newest list a link",
         TEBLON_BIN,
         {},
         {{"nodelist.319", list}},
         {{"nodelist.326", "id_ed25519"}},
         "\nnodelist.326\n\nnodelist.326 not read!\n  <dir>/nodelist.326" + link_detail},
        {"mirask: the newest list a link, which would be published as an extract",
         MIRASK_BIN,
         {"2:5020"},
         {},
         {{"nodelist.326", "id_ed25519"}},
         "\nLooking for Net 2:5020...\n\nnodelist.326 not read!\n  <dir>/nodelist.326" + link_detail},
    };
    for (const Case& c : cases) {
        const std::string& banner = c.program == KORVEN_BIN   ? harness::korven_banner
                                    : c.program == TEBLON_BIN ? harness::teblon_banner
                                                              : harness::mirask_banner;
        run_link_case(c, banner);
    }
}

// A hard link is another name of one file, not a way out of the directory:
// the list is read and used up like any other, and the file under its
// other name stays.
TEST(Links, AHardLinkIsAFileLikeAnyOther) {
    SKIP_FOR_WINDOWS_PROGRAMS("hard links made by the test");
    harness::ScratchDir dir, outside;
    harness::write_file(outside / "kept", list);
    fs::create_hard_link(outside / "kept", dir / "nodelist.326");
    harness::write_file(dir / "nodediff.333", head + "C3\r\n");
    auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.333", list + "\x1A"}}));
    EXPECT_EQ(harness::snapshot(outside.path()), (Files{{"kept", list}}));
}

}  // namespace
