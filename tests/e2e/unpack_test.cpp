// KORVEN with compressed nodediffs, unpacked by the shipped pkunzip and
// pkunpak; the archives are made at test time by the real zip and arc.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

const std::string& banner = harness::korven_banner;
// This has to stay above the strings built from it: objects at namespace scope in one file are
// initialised in the order they are declared.
const std::string head = ";A Test Nodelist -- Day number 067 : 12345\r\n";
const std::string old_list = head + ",1,Alpha\r\n";
// An edit script against old_list: C2 copies its two lines, the head and Alpha, and A1 adds the
// one line that follows, Beta. The result is new_list, which also gets a closing 0x1A. The diff
// starts with the same first line as the list it applies to.
const std::string diff = head + "C2\r\nA1\r\n,2,Beta\r\n";
const std::string new_list = old_list + ",2,Beta\r\n\x1A";
const std::string& ann = harness::announce_074;

// The detail of an unpacker's failure: on Windows cmd.exe, which COMSPEC
// names there, starts it.
std::string unpacker_ended(int status) {
    // The status belongs to cmd.exe and pkunzip together there, so the wording differs as well as
    // the path.
    if (harness::windows_programs())
        return "  pkunzip, started by C:\\windows\\system32\\cmd.exe, ended with status " + std::to_string(status) +
               "; what they said stands above\n";
    return "  pkunzip ended with status " + std::to_string(status) + "; what it said stands above\n";
}

using harness::archive_of;
using harness::have;

// The two archives are built anew for each test, as member initialisers run when gtest constructs
// the fixture, which is before SetUp() and its check for the tools.
class Unpacking : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so a machine without the archivers
        // reports these tests as skipped, not failed.
        if (!have("zip") || !have("arc")) GTEST_SKIP() << "needs zip and arc (apt-get install zip arc)";
    }
    // Runs KORVEN inside dir with TAVO naming it. The key "TAVO-unset" is a marker for this helper
    // alone: it suppresses TAVO and is erased before the run, so the program does not see it.
    // Without the marker, a TAVO passed in env is overwritten.
    harness::Result korven(const harness::ScratchDir& dir, std::vector<std::string> args = {},
                           std::map<std::string, std::string> env = {}) {
        if (!env.count("TAVO-unset")) env["TAVO"] = dir.path();
        env.erase("TAVO-unset");
        return harness::run({KORVEN_BIN, std::move(args), dir.path(), env, ""});
    }
    std::string zip = archive_of("zip", {{"NODEDIFF.074", diff}});
    std::string arc = archive_of("arc", {{"NODEDIFF.074", diff}});
};

// Adds to what the directory already holds and clears nothing first.
void put(const harness::ScratchDir& dir, const Files& files) {
    for (const auto& [name, bytes] : files) harness::write_file(dir / name, bytes);
}

TEST_F(Unpacking, ZipOnlyAndArcOnly) {
    for (bool delete_archive : {false, true}) {
        for (const char* kind : {"zip", "arc"}) {
            SCOPED_TRACE(std::string(kind) + (delete_archive ? " -d" : ""));
            harness::ScratchDir dir;
            // The extension is the kind's letter and the last two digits of the day: 074 gives Z74
            // or A74.
            std::string archive = std::string("nodediff.") + (kind[0] == 'z' ? "Z74" : "A74");
            put(dir, {{"nodelist.067", old_list}, {archive, kind[0] == 'z' ? zip : arc}});
            auto result = korven(dir, delete_archive ? std::vector<std::string>{"-d"} : std::vector<std::string>{});
            EXPECT_EQ(result.status, 0);
            // The command line shown works on a copy, .korven.copy. and the archive's name, not on
            // the archive itself. It is shown without quotes and without the unpacker's full path.
            std::string command = std::string(kind[0] == 'z' ? "pkunzip -o " : "pkunpak -r ") + dir.path() +
                                  "/.korven.copy." + archive + " " + dir.path() + "/";
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(banner + "\n" + command + "\n  extracted NODEDIFF.074\n" + ann + "done!\n"));
            // After a good run the old nodelist, the unpacked nodediff and the copy are all
            // expected to be gone. The archive stays too unless -d was given.
            Files expected{{"nodelist.074", new_list}};
            if (!delete_archive) expected[archive] = kind[0] == 'z' ? zip : arc;
            EXPECT_EQ(harness::snapshot(dir.path()), expected);
        }
    }
}

TEST_F(Unpacking, BothArchivesOnlyTheZipIsUnpackedAndDeleted) {
    harness::ScratchDir dir;
    // This nodediff deletes both lines of the old list, so applying it could not give new_list.
    // The result thus tells which archive was used, and -d must leave the unused one alone.
    std::string other_arc = archive_of("arc", {{"NODEDIFF.074", head + "D2\r\n"}});
    put(dir, {{"nodelist.067", old_list}, {"nodediff.Z74", zip}, {"nodediff.A74", other_arc}});
    auto result = korven(dir, {"-d"});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", new_list}, {"nodediff.A74", other_arc}}));
}

TEST_F(Unpacking, AnArcArchivesMembersAreSetAsideAsAZipsAre) {
    // Neither its first line nor its nine deletions fit the two-line nodelist, so the unpacking
    // succeeds and the run fails later, when the nodediff is applied.
    const std::string stale = ";A Nodelist of a Year Ago -- Day number 067 : 54321\r\nD9\r\n";
    for (const bool good : {false, true}) {
        SCOPED_TRACE(good ? "a good run" : "a failed run");
        harness::ScratchDir dir;
        std::string members = archive_of("arc", {{"NODEDIFF.074", good ? diff : stale}, {"README.TXT", "about"}});
        // Both members have a namesake here that differs only in case. The loose nodediff.074
        // would apply cleanly, so the failed run also shows that the archive's nodediff is used in
        // preference to it.
        const Files before{
            {"nodelist.067", old_list}, {"nodediff.074", diff}, {"readme.txt", "mine"}, {"nodediff.A74", members}};
        put(dir, before);
        auto result = korven(dir);
        EXPECT_EQ(result.status, good ? 0 : 1) << harness::visible(result.err);
        // On success the archive's README.TXT replaces readme.txt, and both nodediffs are gone. On
        // failure the earlier files must be back under their own lower-case names with their own
        // bytes.
        const Files after{{"nodelist.074", new_list}, {"README.TXT", "about"}, {"nodediff.A74", members}};
        EXPECT_EQ(harness::snapshot(dir.path()), good ? after : before);
    }
}

TEST_F(Unpacking, TavoUnsetAndADirectoryWithBlanksAndShellCharacters) {
    {
        harness::ScratchDir dir;
        put(dir, {{"nodelist.067", old_list}, {"nodediff.Z74", zip}});
        // With no TAVO the files are found in the working directory, which korven() sets to dir.
        // The names are then shown bare, and the command line ends in a blank where the target
        // directory would stand.
        auto result = korven(dir, {}, {{"TAVO-unset", ""}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\npkunzip -o .korven.copy.nodediff.Z74 \n  extracted NODEDIFF.074\n" +
                                   ann + "done!\n"));
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", new_list}, {"nodediff.Z74", zip}}));
    }
    {
        harness::ScratchDir outer;
        // A shell that read this name unquoted would end the command at the semicolon and run both
        // touch commands.
        std::string nodes = outer / "my nodes; touch INJECTED $(touch INJECTED2)";
        fs::create_directory(nodes);
        harness::write_file(nodes + "/nodelist.067", old_list);
        harness::write_file(nodes + "/nodediff.A74", arc);
        // Called directly and not through korven(), because TAVO must differ from the working
        // directory: files made by a stray touch would land in outer, where the last two checks
        // look.
        auto result = harness::run({KORVEN_BIN, {}, outer.path(), {{"TAVO", nodes}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        EXPECT_EQ(harness::snapshot(nodes), (Files{{"nodelist.074", new_list}, {"nodediff.A74", arc}}));
        EXPECT_FALSE(fs::exists(outer / "INJECTED"));
        EXPECT_FALSE(fs::exists(outer / "INJECTED2"));
    }
}

TEST_F(Unpacking, ComspecIsStartedWithSlashCAndTheCommandLine) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "a shell script as COMSPEC; the Windows form is Windows.CmdRunsTheShippedUnpackerWhateverTheDirectoryHolds");
    // The recorder lives in a directory of its own, so that it and its args file do not show up in
    // the snapshot of dir.
    harness::ScratchDir dir, tools;
    std::string recorder = tools / "interp";
    // printf repeats its format for each argument, so the file holds the argument count, the first
    // and the second argument, each closed by a bar. It is written beside the script, found
    // through $0.
    harness::write_file(recorder, "#!/bin/sh\nprintf '%s|' \"$#\" \"$1\" \"$2\" > \"$(dirname \"$0\")/args\"\n");
    ::chmod(recorder.c_str(), 0755);
    put(dir, {{"nodelist.067", old_list}, {"nodediff.Z74", zip}});
    auto result = korven(dir, {}, {{"COMSPEC", recorder}});
    std::string command = "pkunzip -o " + dir.path() + "/.korven.copy.nodediff.Z74 " + dir.path() + "/";
    // The unpacker found beside korven, by its full path, and every word quoted.
    std::string pkunzip = (fs::path(KORVEN_BIN).parent_path() / "pkunzip").string();
    // The count of 2 shows that the whole command line arrives as a single argument after /c. It
    // is quoted word by word, unlike the form shown to the user in command.
    EXPECT_EQ(harness::read_file(tools / "args"), "2|/c|\"" + pkunzip + "\" \"-o\" \"" + dir.path() +
                                                      "/.korven.copy.nodediff.Z74\" \"" + dir.path() + "/\"|");
    // The recorder unpacked nothing, and said it had: the member it left out is named.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + "\n" + command + "\nnodediff.Z74 not unpacked!\n  " + dir.path() +
                               "/NODEDIFF.074: a member of the archive, which the unpacker did not write\n"
                               "  the unpacker's own words stand above\n"));
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", old_list}, {"nodediff.Z74", zip}}));
}

// The unpacker's failure ends the run: every member it wrote is taken
// back, and with -d the archive stays, so that nothing of it is lost.
TEST_F(Unpacking, AnUnpackerThatFailsTakesEverythingBack) {
    // The nodediff is packed first and the damaged member second, so one file has already been
    // written when the unpacker fails. That gives the run something to take back.
    std::string crc_error = archive_of("zip", {{"NODEDIFF.074", diff}, {"README.1ST", "xyzzy-plugh"}});
    crc_error[crc_error.find("xyzzy-plugh")] = 'X';  // stored: its CRC no longer fits
    const Files before{{"nodelist.067", old_list}, {"nodediff.Z74", crc_error}};
    harness::ScratchDir dir;
    put(dir, before);
    auto result = korven(dir, {"-d"});
    EXPECT_EQ(result.status, 1);
    // with_dir() fills in the directory for each <dir>. The unpacker's own lines stand between the
    // command line and KORVEN's verdict, in the order they were written.
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + harness::with_dir(
                                            "\npkunzip -o <dir>/.korven.copy.nodediff.Z74 <dir>/\n"
                                            "  extracted NODEDIFF.074\n"
                                            "<dir>/.korven.copy.nodediff.Z74: damaged archive (README.1ST: CRC error)\n"
                                            "\nnodediff.Z74 not unpacked!\n" +
                                                unpacker_ended(1),
                                            dir.path())));
    EXPECT_EQ(harness::snapshot(dir.path()), before);
}

TEST_F(Unpacking, AnInterpreterThatFailsTakesEverythingBack) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC");
    harness::ScratchDir dir, tools;
    const std::string interpreter = tools / "interp";
    // It unpacks the nodediff, then fails as an interpreter may (a full disk, say).
    harness::write_file(interpreter, "#!/bin/sh\nprintf '%s' '" + diff + "' > \"$TAVO/NODEDIFF.074\"\nexit 3\n");
    ::chmod(interpreter.c_str(), 0755);
    const Files before{{"nodelist.067", old_list}, {"nodediff.Z74", zip}};
    put(dir, before);
    // The script writes a complete nodediff through the TAVO that korven() sets, so only its exit
    // status 3 can make this run fail. The file it wrote must be gone afterwards, and the archive
    // kept in spite of -d.
    auto result = korven(dir, {"-d"}, {{"COMSPEC", interpreter}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + "\npkunzip -o " + dir.path() + "/.korven.copy.nodediff.Z74 " + dir.path() +
                               "/\nnodediff.Z74 not unpacked!\n  pkunzip, started by " + interpreter +
                               ", ended with status 3; what they said stands above\n"));
    EXPECT_EQ(harness::snapshot(dir.path()), before);
}

TEST_F(Unpacking, ADamagedArchiveIsNotUnpacked) {
    harness::ScratchDir dir;
    // A ZIP archive keeps its directory of members at the end, so the first half alone has lost
    // it.
    std::string damaged = zip.substr(0, zip.size() / 2);
    put(dir, {{"nodelist.067", old_list}, {"nodediff.Z74", damaged}});
    auto result = korven(dir);
    // The suite's own reader finds it cut short: it is not handed to the unpacker.
    EXPECT_EQ(result.status, 1);
    // No command line is expected between the banner and the verdict, since no unpacker is
    // started.
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + harness::with_dir("\nnodediff.Z74 not unpacked!\n"
                                                          "  <dir>/nodediff.Z74: damaged (not a ZIP archive)\n"
                                                          "  an archive still arriving is whole once it has come: "
                                                          "run korven again then\n",
                                                          dir.path())));
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", old_list}, {"nodediff.Z74", damaged}}));
}

TEST_F(Unpacking, MembersThatLeaveTheTargetOrAreLinksAreRefused) {
    harness::ScratchDir work, dir;
    fs::create_directory(work / "sub");
    harness::write_file(work / "EVIL.TXT", "evil");
    ASSERT_EQ(::symlink("/etc/passwd", (work / "sub/LINK.TXT").c_str()), 0);
    // Running zip from sub stores the first member under the name ../EVIL.TXT. The second call
    // adds to the same archive, and its -y stores the link itself where zip would otherwise store
    // the file it points to.
    auto made = harness::run(
        {"/bin/sh", {"-c", "zip -q ../out.zip ../EVIL.TXT && zip -q -y ../out.zip LINK.TXT"}, work / "sub", {}, ""});
    // An ASSERT, as without the archive the rest of the test would have nothing to check.
    ASSERT_EQ(made.status, 0) << made.err;
    std::string evil = harness::read_file(work / "out.zip");
    put(dir, {{"nodelist.067", old_list}, {"nodediff.Z74", evil}});
    auto result = korven(dir);
    EXPECT_EQ(result.status, 1);
    std::string command = "pkunzip -o " + dir.path() + "/.korven.copy.nodediff.Z74 " + dir.path() + "/";
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(
                  banner + "\n" + command + "\n../EVIL.TXT: refused, its name leads out of the target directory" +
                  "\nLINK.TXT: refused, not a plain file\n" + "\nnodediff.Z74 not unpacked!\n" + unpacker_ended(1)));
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", old_list}, {"nodediff.Z74", evil}}));
    // The snapshot covers dir only, so the place where ../EVIL.TXT would land, one level up, is
    // checked separately.
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "EVIL.TXT"));
}

// A korven installed without its unpackers says that the unpacker is
// missing, before anything changes, and shows no command line as if it ran.
TEST(Unpackers, AMissingUnpackerIsReportedBeforeAnythingChanges) {
    harness::ScratchDir alone, dir;
    const std::string korven = alone / (harness::windows_programs() ? "korven.exe" : "korven");
    // Copied without its neighbours, and run with a PATH that leads nowhere, so both places named
    // in the message lack the unpacker.
    fs::copy_file(KORVEN_BIN, korven);
    fs::permissions(korven, fs::perms::owner_all);
    const std::string places = harness::windows_programs()
                                   ? "in korven's own folder only (" + alone.path() + "/), never along PATH"
                                   : "beside korven (" + alone.path() + "/), then in the absolute directories of PATH";
    for (const auto& [archive, unpacker] :
         {std::pair{"nodediff.Z74", "pkunzip"}, std::pair{"NODEDIFF.A74", "pkunpak"}}) {
        SCOPED_TRACE(unpacker);
        // The archive's content is no archive at all, yet the message is about the missing
        // unpacker: the search for it is expected before the archive is judged.
        const Files before{{"nodelist.067", old_list}, {archive, "an archive"}, {"nodediff.074", "an old one"}};
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        auto result =
            harness::run({korven, {"-d"}, alone.path(), {{"TAVO", dir.path()}, {"PATH", "/nonexistent"}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\n" + archive + " not unpacked!\n  " + unpacker +
                                   " not found: it is looked for " + places +
                                   "\n  keep the suite's programs together, as they were installed\n"));
        EXPECT_EQ(harness::snapshot(dir.path()), before);
        // Both passes share dir. A leftover nodediff.Z74 would be preferred to the A74 of the
        // second pass, and pkunzip would be named instead of pkunpak.
        for (const auto& [name, bytes] : before) fs::remove(dir / name);
    }
}

}  // namespace
