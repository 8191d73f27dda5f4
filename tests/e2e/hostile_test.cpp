// Hostile input end to end: each case ends with its clear message and status
// and leaves the nodelist directory as the run promises; two runs at once
// never both apply.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;
using Case = harness::DirectoryCase;

// Both names are references on purpose: binding one at start-up does not read the harness's
// string, while a copy could be taken from a string not yet built if another translation unit
// defines it.
const std::string& banner = harness::korven_banner;
const std::string& ann = harness::announce_074;
// The first line that the nodelist and the nodediff share. A nodediff applies to the list whose
// first line it copies, so the cases put this line at the start of both files and vary what
// follows. It has to stand above old3, which is built from it: globals of one file are initialised
// in the order they are written.
const std::string head = ";A Hostile Nodelist -- Day number 067 : 00000\r\n";
// Three lines in 59 bytes: 47 for head and 6 for each of the two others. C3 therefore copies the
// whole list, and a larger count runs past its end. It has no \x1A at its end; the new list gets
// one, which is why expected results read old3 + "\x1A" and take 60 bytes.
const std::string old3 = head + ",1,A\r\n,2,B\r\n";

// Makes bytes that look random but are the same on every run, so that a case can spell out the
// expected message byte for byte. A change to the generator or to a seed changes that text too.
std::string binary(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (auto& c : s) {
        // The arithmetic is unsigned, so it wraps on overflow instead of being undefined. Seed 1
        // becomes 1103527590.
        seed = seed * 1103515245 + 12345;
        // Keeps bits 16 to 23 of the seed. For 1103527590 the shift gives 16838, whose low byte is
        // 0xC6, the first byte the binary nodelist case expects in its message.
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Ties the shared runner to korven and its banner. The cases give their expected error text
// without the banner, so it must not be repeated in a table.
void run_case(const Case& c) { harness::run_directory_case(KORVEN_BIN, banner, c); }

TEST(Hostile, NodelistsAndNodediffs) {
    const std::string garbage = binary(5000, 1);
    // 10485760 times x and a line end of two bytes, far longer than one piece, so that copying has
    // to go on over many pieces without losing or adding a byte.
    const std::string long_line = std::string(10 * 1024 * 1024, 'x') + "\r\n";
    // The count of a C command is in pieces of 1023 bytes here, not in whole lines. 10485760 /
    // 1023 is 10250 with 10 left over, so there are 10251 pieces, the last holding ten x and the
    // line end. The case adds one for the head line and asks for C10252.
    const std::size_t pieces = (long_line.size() - 2) / 1023 + 1;  // the last piece carries the line end
    // The length 10 is given because a string built from the bare literal would end at the NUL and
    // lose "L,P" and the line end. Together with head this makes two lines, hence the C2 of its
    // case.
    const std::string with_nul = head + std::string(",1,N\0L,P\r\n", 10);
    const Case cases[] = {
        {"a binary nodelist",
         {{"nodelist.067", garbage}, {"nodediff.074", head + "C1\r\n"}},
         {},
         1,
         ann +
             "files not in sequence!\n  <dir>/nodelist.067: "
             "\\xC6~\\x81kK\\xFB\\xE2\\xFBT\\xF6\\xBD\\xDF|\\x1C\\xE1\\x87"
             "\\x01\\xBF1\\xDEVr\\x0FGgf\\x87Y\\xAA\\x88<Y\\xEAV\\x13{\\xD2\\x85\\xA1\\xD8<TU/7\\xAEe[\\xDA\\x02y\\x98"
             "\\xCC\\xE3\n  <dir>/nodediff.074: ;A Hostile Nodelist -- Day number 067 : 00000\n"
             "  the nodediff applies to the nodelist whose first line it copies\n",
         {}},
        {"a binary nodediff",
         {{"nodelist.067", old3}, {"nodediff.074", head + "\xB7" + garbage}},
         {},
         1,
         ann + "\nunexpected charachter \xB7\n",
         {}},
        {"NUL bytes inside lines pass as they are",
         {{"nodelist.067", with_nul}, {"nodediff.074", head + "C2\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", with_nul + "\x1A"}}},
        {"a single line of 10 MB is copied in its pieces",
         {{"nodelist.067", head + long_line}, {"nodediff.074", head + "C" + std::to_string(pieces + 1) + "\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", head + long_line + "\x1A"}}},
        {"C-32768 is no command",
         {{"nodelist.067", old3}, {"nodediff.074", head + "C-32768\r\nC3\r\n"}},
         {},
         1,
         ann + harness::not_applied(harness::no_command(2, "C-32768")),
         {}},
        {"C32767 on a short list",
         {{"nodelist.067", old3}, {"nodediff.074", head + "C32767\r\n"}},
         {},
         1,
         ann + harness::not_applied("C32767 in its line 2 goes past the end of nodelist.067, which holds 3 lines"),
         {}},
        {"D40000 on a short list",
         {{"nodelist.067", old3}, {"nodediff.074", head + "D40000\r\n"}},
         {},
         1,
         ann + harness::not_applied(harness::no_command(2, "D40000")),
         {}},
        {"A99999999999999999999",
         {{"nodelist.067", old3}, {"nodediff.074", head + "A99999999999999999999\r\n"}},
         {},
         1,
         ann + harness::not_applied(harness::no_command(2, "A99999999999999999999")),
         {}},
        {"a nodediff shorter than its counts",
         {{"nodelist.067", old3}, {"nodediff.074", head + "A3\r\n,1,x\r\n"}},
         {},
         1,
         ann + harness::not_applied("A3 in its line 2 adds 3 lines, but the nodediff ends after 1 of them"),
         {}},
        {"an empty nodediff",
         {{"nodelist.067", old3}, {"nodediff.074", ""}},
         {},
         1,
         ann + "files not in sequence!\n  <dir>/nodelist.067: ;A Hostile Nodelist -- Day number 067 : 00000\n"
               "  <dir>/nodediff.074 has no first line\n"
               "  the nodediff applies to the nodelist whose first line it copies\n",
         {}},
    };
    // The garbage, the long line and the counts above are shared by the table, so they have to
    // outlive this loop. The cases do not depend on one another's order.
    for (const auto& c : cases) run_case(c);
}

// Two separate questions: which directory entries count as a nodelist, and what both programs say
// when TAVO names no directory they can use.
TEST(Hostile, DirectoriesLinksAndTavo) {
    SKIP_FOR_WINDOWS_PROGRAMS("symbolic links and POSIX forms of TAVO");
    {
        SCOPED_TRACE("a nodelist that is a directory or a dangling link is no nodelist");
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.067", old3);
        harness::write_file(dir / "nodediff.074", head + "C3\r\n");
        // Days 090 and 095 are higher than 067, so either entry would win as the newest list if
        // its name alone decided. The nodediff then could not be applied to it.
        fs::create_directory(dir / "nodelist.090");
        // An ASSERT, since without the link the rest would pass without having tried it. The
        // target "nowhere" does not exist in the directory, which makes the link dangle.
        ASSERT_EQ(::symlink("nowhere", (dir / "nodelist.095").c_str()), 0);
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        // The list and the nodediff are used up and replaced by the new list, while the directory
        // and the link stay. A snapshot shows a directory with a slash after its name and "<dir>"
        // as its content, and a link as "<link>" without following it.
        EXPECT_EQ(harness::snapshot(dir.path()),
                  (Files{{"nodelist.074", old3 + "\x1A"}, {"nodelist.090/", "<dir>"}, {"nodelist.095", "<link>"}}));
    }
    harness::ScratchDir dir;
    harness::write_file(dir / "a-file", "x");
    // Two ways for TAVO to be wrong: it names a regular file, or nothing at all. The programs are
    // told apart from the reason only by the system's own error text.
    for (const std::string& tavo : {dir / "a-file", dir / "missing"}) {
        SCOPED_TRACE(tavo);
        for (const char* program : {KORVEN_BIN, TEBLON_BIN}) {
            auto result = harness::run({program, {}, dir.path(), {{"TAVO", tavo}}, ""});
            EXPECT_EQ(result.status, 1);
            std::string reason = tavo == dir / "a-file" ? "Not a directory" : "No such file or directory";
            // Text before the message is cut off, so one expectation serves both programs whatever
            // they print first. The path appears with a slash added, as the programs join it to
            // the names they look for.
            EXPECT_EQ(result.err.substr(result.err.find("\nNodelist not found!\n")),
                      "\nNodelist not found!\n  " + tavo + "/: " + reason + "\n");
        }
    }
    // Four failed runs later the directory holds just the file put there: none created the
    // directory named by TAVO or left a file of its own.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"a-file", "x"}}));
}

// The words that run a program as nobody through setpriv, the emulator's
// included.
std::vector<std::string> as_nobody(const std::string& program, const std::vector<std::string>& arguments) {
    // The options of setpriv come before the command it starts. Clearing the groups matters as
    // much as the two ids: the supplementary groups of root would otherwise stay with the process
    // and could still open what the test means to close.
    std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    // The harness may answer with more than one word, when an emulator has to start the program.
    // The program's own arguments follow after them, so that neither setpriv nor the emulator
    // takes them for its options.
    for (const auto& word : harness::command_of(program)) words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Whether nobody can start the program at all: a build in a directory that
// only root may enter cannot be, and the shell then ends with 126 or 127,
// an emulator with a status of its own and no output. Nobody's answer to
// --version must be this user's.
bool nobody_can_start(const std::string& program) {
    // An ordinary user runs the tests directly and never becomes nobody, so there is nothing to
    // try. For root the callers have made sure beforehand that setpriv exists.
    if (::geteuid() != 0) return true;
    auto mine = harness::run({program, {"--version"}, "/", {}, ""});
    // Started in the root directory, which nobody can enter, so that a failure tells of the
    // program's own path and not of the working directory.
    auto nobodys = harness::run({"/usr/bin/setpriv", as_nobody(program, {"--version"}), "/", {}, ""});
    // Status, output and errors must agree together. The status alone would not do, since an
    // emulator that cannot reach the program may end with any status of its own.
    return nobodys.status == mine.status && nobodys.out == mine.out && nobodys.err == mine.err;
}

// Runs korven as an ordinary user: as root, through setpriv as nobody, whom
// the directory then belongs to.
harness::Result korven_as_user(const harness::ScratchDir& dir, const std::string& cwd) {
    // Owners and modes are left as the caller set them. A test that wants nobody to own the
    // directory changes the owner before this call; the sticky directory test leaves everything
    // with root on purpose. As root, the caller must first have found setpriv and asked
    // nobody_can_start.
    if (::geteuid() != 0) return harness::run({KORVEN_BIN, {}, cwd, {{"TAVO", dir.path()}}, ""});
    return harness::run({"/usr/bin/setpriv", as_nobody(KORVEN_BIN, {}), cwd, {{"TAVO", dir.path()}}, ""});
}

// Takes away first the right to write the directory, then the right to list it, and expects two
// different messages. Both runs must leave the files as they were.
TEST(Hostile, UnreadableOrUnwritableDirectories) {
    SKIP_FOR_WINDOWS_PROGRAMS("directory permissions");
    // Root passes over permission bits, so a run as root would succeed where this test expects a
    // refusal. Without setpriv there is no way to give up that power, and the test can say
    // nothing.
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "root, and no setpriv to become another user";
    if (!nobody_can_start(KORVEN_BIN)) GTEST_SKIP() << "nobody cannot start the build";
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", head + "C3\r\n");
    if (::geteuid() == 0) {
        // The empty name stands for the directory itself. The files change hands too, so that
        // nobody is their owner and the modes set below are what stops the run.
        for (const char* name : {"", "/nodelist.067", "/nodediff.074"})
            ASSERT_EQ(::chown((dir.path() + name).c_str(), 65534, 65534), 0);
    }
    // Taken while the directory can still be listed and before a mode is changed, as the yardstick
    // for both runs.
    const Files before = harness::snapshot(dir.path());
    ::chmod(dir.path().c_str(), 0555);
    // Mode 0555 lets the user list and enter the directory but create nothing. The run finds its
    // list and nodediff, announces them, and fails at the first file it wants to make,
    // .korven.new, so the announcement is part of the expected text.
    auto unwritable = korven_as_user(dir, "/");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(
        harness::visible(unwritable.err),
        harness::visible(banner + ann + "nodelist.074 not opened!\n  " + dir.path() +
                         "/.korven.new: Permission denied\n  the new nodelist is written there first, then renamed\n"
                         "  the user that runs it lacks the permission: the nodelist directory and its files "
                         "must belong to that user or be open to it\n"));
    ::chmod(dir.path().c_str(), 0333);
    // Mode 0333 is the reverse: names can be opened and created but not listed. The run cannot
    // look for a nodelist, so no announcement comes before the error.
    auto unreadable = korven_as_user(dir, "/");
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(harness::visible(unreadable.err),
              harness::visible(banner + "\nNodelist not found!\n  " + dir.path() +
                               "/: Permission denied\n"
                               "  the user that runs it lacks the permission: the nodelist directory and its files "
                               "must belong to that user or be open to it\n"));
    ::chmod(dir.path().c_str(), 0755);
    // The mode had to be opened again first, for an ordinary user could not list the directory at
    // 0333. A snapshot shows hidden names too, so a .korven.new left by either run would be seen.
    EXPECT_EQ(harness::snapshot(dir.path()), before);
}

// An archive the user may not read: the unpacker names it with the path and
// the reason, and writes nothing.
TEST(Hostile, AnUnreadableArchiveIsNotOpened) {
    SKIP_FOR_WINDOWS_PROGRAMS("file permissions");
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "root, and no setpriv to become another user";
    // Each unpacker goes with an option of its own; what follows the option is the same for both,
    // the archive and then the directory to unpack into.
    const std::pair<const char*, const char*> unpackers[] = {{PKUNZIP_BIN, "-o"}, {PKUNPAK_BIN, "-r"}};
    for (const auto& [program, option] : unpackers) {
        SCOPED_TRACE(program);
        if (!nobody_can_start(program)) GTEST_SKIP() << "nobody cannot start the build";
        harness::ScratchDir dir;
        // The bytes are no real archive and need not be: the run has to fail when it opens the
        // file, before its content could matter.
        harness::write_file(dir / "NODEDIFF.Z74", "an archive");
        ::chmod((dir / "NODEDIFF.Z74").c_str(), 0);
        std::vector<std::string> arguments{option, dir / "NODEDIFF.Z74", dir.path()};
        if (::geteuid() == 0) {
            // nobody may enter the directory: only the archive's own mode stops it.
            ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
            // From here the program is a word among the arguments, after the options of setpriv.
            // The run below must then start setpriv and not the program, so its choice has to
            // follow the same test for root.
            arguments = as_nobody(program, arguments);
        }
        auto result = harness::run({::geteuid() == 0 ? "/usr/bin/setpriv" : program, arguments, "/", {}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(harness::with_dir(
                      "\n<dir>/NODEDIFF.Z74: not opened\n  <dir>/NODEDIFF.Z74: Permission denied\n"
                      "  the user that runs it lacks the permission: the nodelist directory and its files "
                      "must belong to that user or be open to it\n",
                      dir.path())));
        ::chmod((dir / "NODEDIFF.Z74").c_str(), 0644);
        // The archive was made readable again just before, since an ordinary user could not
        // otherwise read its bytes for the snapshot. No other name may have appeared beside it.
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"NODEDIFF.Z74", "an archive"}}));
    }
}

// The end of the message for an old list that could not be deleted. It tells the user that the new
// list already counts, so the failure calls for no repair by hand.
const std::string used_files_stay =
    "  the new nodelist is in place and taken for the newest; the next run of korven deletes what is left first\n";

// The detail lines of a file in <dir> that another user's sticky directory
// keeps from being deleted: whose it is, and who may remove it.
std::string undeletable(const std::string& name) {
    // The text keeps "<dir>" as a mark, which the test replaces with the real path through
    // with_dir, so this has to be joined to the message before that call.
    return "  <dir>/" + name +
           ": Operation not permitted\n"
           "  it belongs to the user root, and in this directory only root may remove it\n";
}

// A case where the work succeeds and the cleaning up does not. The new list must stay in place,
// the status must still be 1, and a record must remain for the next run to finish from.
TEST(Hostile, InputsThatCannotBeDeletedAreReportedAndTheNewListStays) {
    SKIP_FOR_WINDOWS_PROGRAMS("another user's files in a sticky directory");
    // A sticky directory whose inputs belong to another user: the run may
    // write the new list but delete neither input.
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to be another user";
    if (!nobody_can_start(KORVEN_BIN)) GTEST_SKIP() << "nobody cannot start the build";
    harness::ScratchDir dir;
    // The files are written by root and, unlike in the test of directory modes, not given to
    // nobody. Under mode 01777 anyone may create files, but a file can be deleted or renamed only
    // by its owner, the directory's owner or root, so nobody can add the new list and remove
    // neither input.
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", head + "C3\r\n");
    ::chmod(dir.path().c_str(), 01777);
    auto result = korven_as_user(dir, "/");
    EXPECT_EQ(result.status, 1);
    // The two inputs are reported differently: the nodediff with a remark that it stays, the old
    // nodelist as "not deleted!". The record expected afterwards names both as used and gives the
    // new list's size as old3.size() + 1, which is 60 with the closing \x1A.
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(
                  banner + ann +
                      "  nodediff.074 stays: it belongs to the user root, which this user may not delete there; no "
                      "program takes it for a list, and no run waits for it\n"
                      "\nnodelist.067 not deleted!\n" +
                      undeletable("nodelist.067") + used_files_stay,
                  dir.path())));
    // The record stays, so that the old list never passes for the newest;
    // the nodediff it names would hold it no longer.
    EXPECT_EQ(
        harness::snapshot(dir.path()),
        (Files{{"nodelist.067", old3},
               {"nodediff.074", head + "C3\r\n"},
               {"nodelist.074", old3 + "\x1A"},
               {".korven.rec", harness::written_record("commit\nnew nodelist.074 " + std::to_string(old3.size() + 1) +
                                                       "\nused nodelist.067\nused nodediff.074\n")}}));
    ::chmod(dir.path().c_str(), 0755);
}

// What a run says that finds the directory held: where, and what holds it.
std::string in_use(const std::string& directory) {
    // The slash is added here, so callers pass the directory without one. This text follows the
    // banner directly, because a run that finds the lock taken says nothing else.
    return "\nnodelist directory in use!\n  " + directory +
           "/\n  another korven works there, or the unpacker of one that was killed: run korven again once it has "
           "ended\n";
}

TEST(Hostile, TwoRunsAtOnceNeverBothApply) {
    SKIP_FOR_WINDOWS_PROGRAMS("a run held by a signal");
    // The first run is held at its first write, the directory locked and
    // its record or its list half made, while the second one starts.
    harness::ScratchDir dir, tools;
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", head + "C3\r\n");
    // This build of korven takes its orders from the environment: it stops itself at the first
    // write. That gives a fixed moment inside the run where a pause by the clock would be a matter
    // of luck.
    harness::Background first(
        {harness::program("fault/korven"),
         {},
         dir.path(),
         {{"TAVO", dir.path()}, {"FAULT_CALL", "write"}, {"FAULT_AT", "1"}, {"FAULT_MODE", "stop"}},
         ""},
        tools);
    // If the first run were not standing still, the second could find the directory free and the
    // comparisons below would say nothing about the lock.
    ASSERT_TRUE(first.stopped());
    // The state in the middle of the first run. The second run must neither finish nor tidy up
    // what it finds there, so the directory is compared with this and not with the inputs.
    const Files during = harness::snapshot(dir.path());
    auto second = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(harness::visible(second.err), harness::visible(banner + in_use(dir.path())));
    EXPECT_EQ(harness::snapshot(dir.path()), during) << "the second run touched the directory";
    // Lets the stopped run go on to its end. It must succeed as if no one had come between, which
    // also shows that the second run did not take anything it still needed.
    auto first_result = first.go_on();
    EXPECT_EQ(first_result.status, 0) << harness::visible(first_result.err);
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", old3 + "\x1A"}}));
}

// Whether the directory's lock could be taken within a few seconds: every
// process that held it has ended.
bool lock_comes_free(const std::string& directory) {
    // A lock made by flock belongs to the open file, and child processes that inherit the
    // descriptor share it. It comes free only when the last of them has closed it, so taking it
    // here shows more than that korven itself has ended.
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = false;
    // The condition itself tries for the lock and stores the outcome, so the loop ends at once on
    // success. LOCK_NB makes a held lock an immediate failure instead of a wait. With 500 tries 10
    // ms apart it gives up after about 5 seconds.
    for (int i = 0; i < 500 && !(free = ::flock(fd, LOCK_EX | LOCK_NB) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
    // The descriptor is closed by now and the lock let go with it, so the korven started next by a
    // test does not find the directory held by the test itself.
    return free;
}

// Goes through four stages: korven is killed while its unpacker lives on, a second run is turned
// away, the unpacker is told to finish, and a third run clears up and applies the nodediff.
TEST(Hostile, AnUnpackerThatOutlivesAKilledRunHoldsTheDirectoryAndOnlyItsMembersGo) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC kills the run and writes on");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    // The interpreter writes the nodediff, kills korven, and writes the
    // other member only when told: an unpacker left running.
    harness::ScratchDir dir, tools;
    // The script lives in its own directory, outside the one under test. It waits for a file "go"
    // beside itself, so that neither the script nor the signal shows up in a snapshot of the
    // nodelist directory.
    std::string orphan = tools / "orphan";
    // $PPID is korven, which started this as its interpreter. The order matters: the half-written
    // nodediff is there before the kill, and README.1ST is written only after "go", long after
    // korven is dead.
    harness::write_file(orphan,
                        "#!/bin/sh\nt=\"$(dirname \"$0\")\"\nprintf half > \"$TAVO/NODEDIFF.074\"\nkill -9 $PPID\n"
                        "while [ ! -f \"$t/go\" ]; do sleep 0.02; done\nprintf late > \"$TAVO/README.1ST\"\n");
    ::chmod(orphan.c_str(), 0755);
    const std::string plain = head + "C3\r\n";
    // In the archive README.1ST holds "about", while the script writes "late". The different bytes
    // tell at the end whether the file came from the archive or was left by the script.
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", plain}, {"README.1ST", "about"}});
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", plain);
    harness::write_file(dir / "nodediff.Z74", zip);
    auto killed = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}, {"COMSPEC", orphan}}, ""});
    // 128 + 9 is how a death by signal 9 is reported here. Any other status would mean that the
    // script did not kill korven, and what follows would test nothing.
    ASSERT_EQ(killed.status, 128 + 9) << harness::visible(killed.err);
    // Meanwhile the operator writes files of names no member has.
    harness::write_file(dir / "MYNOTES.TXT", "mine");
    // Its name has the form of a nodediff, but no member of the archive is called that. It must
    // survive, which a clean-up by pattern instead of by the recorded members would not allow.
    harness::write_file(dir / "nodediff.060", "an old one");
    const Files during = harness::snapshot(dir.path());
    // Korven is dead, yet the script still has the lock it inherited. This run must therefore stop
    // at the lock, before it takes back files that are still being written.
    auto second = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(harness::visible(second.err), harness::visible(banner + in_use(dir.path())));
    EXPECT_EQ(harness::snapshot(dir.path()), during) << "a second run went on while the unpacker wrote";
    harness::write_file(tools / "go", "");
    // Once the lock is free the script has ended, so README.1ST is complete when it is read next.
    // Without this wait the last run could be refused as the second one was.
    ASSERT_TRUE(lock_comes_free(dir.path())) << "the unpacker did not end";
    EXPECT_EQ(harness::read_file(dir / "README.1ST"), "late");
    // The next run takes back what the unpacker wrote, and only that, then
    // makes its own step from the archive, which lies there as before.
    auto next = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(next.status, 0) << harness::visible(next.err);
    // README.1ST now reads "about": the leftover was removed and the member unpacked afresh. The
    // half-written NODEDIFF.074 is gone, the operator's two files are as they were, and the
    // archive stays because this run was not given -d.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", old3 + "\x1A"},
                                                    {"MYNOTES.TXT", "mine"},
                                                    {"nodediff.060", "an old one"},
                                                    {"nodediff.Z74", zip},
                                                    {"README.1ST", "about"}}));
}

// The operator who finds a run killed while it unpacked may unpack the
// archive by hand and file it away: the files of its members' names are
// then perhaps the operator's, and the next run leaves them, each said.
TEST(Hostile, MembersOfAKilledRunsArchiveThatIsGoneStay) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC kills the run");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    harness::ScratchDir dir, tools;
    std::string killer = tools / "killer";
    // Kills korven and writes nothing, so any file with a member's name that is found later was
    // put there by the test in the operator's place.
    harness::write_file(killer, "#!/bin/sh\nkill -9 $PPID\n");
    ::chmod(killer.c_str(), 0755);
    const std::string full = ";A Hostile Nodelist -- Day number 081 : 00000\r\n,1,A\r\n";
    const std::string zip = harness::archive_of("zip", {{"NODELIST.081", full}});
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "NODELIST.Z81", zip);
    auto killed = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}, {"COMSPEC", killer}}, ""});
    ASSERT_EQ(killed.status, 128 + 9) << harness::visible(killed.err);
    // The script may end a moment after korven and holds the lock until then. The next run would
    // otherwise be turned away as if the directory were in use.
    ASSERT_TRUE(lock_comes_free(dir.path()));
    // By hand, as "Getting started" shows, and the archive filed away.
    harness::write_file(dir / "NODELIST.081", full);
    // With the archive gone, the next run has nothing to compare NODELIST.081 with. It cannot tell
    // a leftover from a file unpacked by hand, and must decide for keeping it.
    fs::remove(dir / "NODELIST.Z81");
    auto next = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    // Looks only for these lines within the output, in this order; the status and the rest of the
    // text are left open. The file is named as kept, and the killed run still counts as taken
    // back.
    EXPECT_NE(
        next.err.find("  NODELIST.081 stays: NODELIST.Z81, which the last run of korven was unpacking, is gone or "
                      "changed since, so it may be one unpacked by hand: delete it if it is not\n"
                      "  the last run of korven is taken back: the directory is as before it\n"),
        std::string::npos)
        << harness::visible(next.err);
    EXPECT_EQ(harness::read_file(dir / "NODELIST.081"), full);
}

TEST(Hostile, AKilledRunLeavesNoLockBehind) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC kills the run");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    harness::ScratchDir dir, tools;
    std::string hang = tools / "hang";
    harness::write_file(hang, "#!/bin/sh\nkill -9 $PPID\n");  // the interpreter kills korven mid-run
    ::chmod(hang.c_str(), 0755);
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.074", head + "C3\r\n");
    // The archive is there to make korven start the interpreter, which is what kills it. The plain
    // nodediff beside it serves the second run.
    harness::write_file(dir / "nodediff.Z74", harness::archive_of("zip", {{"NODEDIFF.074", head + "C3\r\n"}}));
    auto killed = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}, {"COMSPEC", hang}}, ""});
    EXPECT_EQ(killed.status, 128 + 9);
    // The interpreter holds the lock with korven until it has ended too,
    // a moment after korven on a busy machine.
    ASSERT_TRUE(lock_comes_free(dir.path())) << "the lock outlived every process of the run";
    // Without the archive the next run has no need of an interpreter and applies the plain
    // nodediff.074. It is also started without COMSPEC, so it is not killed in its turn.
    fs::remove(dir / "nodediff.Z74");
    auto next = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(next.status, 0) << harness::visible(next.err);
    // The new list stands alone: the nodediff that was there before the killed run was still there
    // to be applied, and no hidden .korven file remains from either run.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", old3 + "\x1A"}}));
}

}  // namespace

namespace {

// Common end of the messages for a record that is damaged and for one that cannot be read as a
// file at all. Both leave the decision to the user, so the text is kept in one place.
const std::string damaged_hint =
    "  korven changed nothing and finishes no record it cannot trust: put back by hand what it names "
    "(.korven.old.NAME is NAME set aside), then delete it\n";

// A record korven did not write, or that its directory contradicts: the run
// changes nothing and says what is wrong and what to do.
TEST(Hostile, ARecordKorvenCannotTrustChangesNothing) {
    // Tries three kinds of distrust in turn: a record with wrong content, a record that is no
    // regular file, and a record reached by a symbolic or a hard link. In each the two input files
    // must come through unchanged; only the last case of the first table is a valid record that is
    // acted on.
    const std::string diff = head + "C3\r\n";
    const Files inputs{{"nodelist.067", old3}, {"nodediff.074", diff}};
    // Adds the usual two inputs to what a case brings. Insert does not replace an entry that
    // exists, so a file of the same name given by the case would keep the case's bytes.
    auto with = [&](Files more) {
        more.insert(inputs.begin(), inputs.end());
        return more;
    };
    auto damaged = [](const std::string& what) {
        return "\n.korven.rec damaged!\n  <dir>/.korven.rec: " + what + "\n" + damaged_hint;
    };
    // Size of the correct new list, 60 bytes: the 59 of old3 and the closing \x1A. The "junk" put
    // in .korven.new has 4 bytes, so it cannot be that list.
    const std::string size = std::to_string(old3.size() + 1);
    // Most records here are written by hand without version or check, a form korven accepts, so
    // what stops them is their content. Each is kept consistent elsewhere: where .korven.new must
    // not go over a list that lies there, the record says 4 bytes and "junk" has 4, so the size
    // raises no objection. The oversized record has 2097157 bytes against a limit of 1048576.
    const Case cases[] = {
        {"a name that leads out of the directory",
         with({{".korven.rec", "undo\naside .korven.old.../victim ../victim\n"}}),
         {},
         1,
         damaged("line 2: \"../victim\" is no DOS file name (8.3, no path)"),
         {}},
        {"a file added by the unpacker that is the only nodelist",
         with({{".korven.rec", "undo\nadded nodelist.067\n"}}),
         {},
         1,
         damaged("line 2: \"nodelist.067\" is no member the record lists"),
         {}},
        {"a member the unpacker is said to write that is the only nodelist",
         with({{".korven.rec", "undo\nunpacking\nmember nodelist.067\n"}}),
         {},
         1,
         damaged("nodelist.067 is the only nodelist there, which no take-back removes"),
         {}},
        {"a member the unpacker is said to write that is older than a list there",
         with({{".korven.rec", "undo\nunpacking\nmember nodelist.060\n"}, {"nodelist.060", "an old list"}}),
         {},
         1,
         damaged("nodelist.060 is older than another nodelist there: no run brought it in"),
         {}},
        {"a file added that no member names",
         with({{".korven.rec", "undo\nmember README.1ST\nadded nodediff.074\n"}}),
         {},
         1,
         damaged("line 3: \"nodediff.074\" is no member the record lists"),
         {}},
        {"a commit whose new list is the nodediff",
         with({{".korven.rec", "commit\nnew nodediff.074 9\nused nodelist.067\n"}}),
         {},
         1,
         damaged("line 2: \"nodediff.074 9\" is no nodelist's name and size"),
         {}},
        {"a commit whose new list is older than the one it used",
         with({{".korven.rec", "commit\nnew nodelist.060 9\nused nodelist.067\n"}}),
         {},
         1,
         damaged("line 3: the new list nodelist.060 is not newer than nodelist.067"),
         {}},
        {"a commit beside a .korven.new that is not its new list",
         with({{".korven.rec", "commit\nnew nodelist.074 " + size + "\nused nodelist.067\n"}, {".korven.new", "junk"}}),
         {},
         1,
         damaged(".korven.new is not the complete new list nodelist.074 of " + size + " bytes"),
         {}},
        {"a commit that would put .korven.new over a list that lies there",
         with({{".korven.rec", "commit\nnew nodelist.074 4\nused nodelist.067\n"},
               {".korven.new", "junk"},
               {"NODELIST.074", "mine"}}),
         {},
         1,
         damaged("NODELIST.074 lies there: .korven.new is not put over it"),
         {}},
        {"a commit that uses up an operator's file",
         with({{".korven.rec", "commit\nnew nodelist.074 4\nused nodelist.067\nused README\n"}}),
         {},
         1,
         damaged("line 4: \"README\" is no nodelist or nodediff of a day (NNN, or compressed ZNN or ANN), which "
                 "korven alone uses up"),
         {}},
        // Consistent in all else: the new list lies there, of its size.
        {"a commit that uses up the operator's nodelist.bak",
         with({{".korven.rec", "commit\nnew nodelist.074 4\nused nodelist.067\nused nodelist.bak\n"},
               {"nodelist.074", "new\x1A"},
               {"nodelist.bak", "mine"}}),
         {},
         1,
         damaged("line 4: \"nodelist.bak\" is no nodelist or nodediff of a day (NNN, or compressed ZNN or ANN), "
                 "which korven alone uses up"),
         {}},
        {"a commit that uses up a nodediff.txt",
         with({{".korven.rec", "commit\nnew nodelist.074 4\nused nodelist.067\nused NODEDIFF.TXT\n"}}),
         {},
         1,
         damaged("line 4: \"NODEDIFF.TXT\" is no nodelist or nodediff of a day (NNN, or compressed ZNN or ANN), "
                 "which korven alone uses up"),
         {}},
        {"an undo that would bring a file back over the newest list",
         with({{".korven.rec", "undo\naside .korven.old.nodelist.067 nodelist.067\n"},
               {".korven.old.nodelist.067", "junk"}}),
         {},
         1,
         damaged("nodelist.067 lies there, and .korven.old.nodelist.067 is not put over it"),
         {}},
        // korven's own form, changed or cut short after it was written.
        {"a record whose check does not match what it holds",
         with({{".korven.rec",
                [] {
                    // Starts from a record in korven's own form, with its check in place.
                    std::string record = harness::written_record("undo\nadded nodediff.074\n");
                    // Five letters replace five and only one changes its case, so the length and
                    // the lines stay the same. The record has to be refused by its check before
                    // the odd word is looked at, as the expected message shows.
                    record.replace(record.find("added"), 5, "aDded");
                    return record;
                }()}}),
         {},
         1,
         damaged("its check does not match what it holds: it was changed after korven wrote it"),
         {}},
        {"a record cut short before its check",
         with({{".korven.rec", "version 2\nundo\n"}}),
         {},
         1,
         damaged("it ends without its check: the record is cut short"),
         {}},
        {"a record of a form this korven does not know",
         with({{".korven.rec", "version 3\nundo\ncheck 1\n"}}),
         {},
         1,
         damaged("line 1: \"version 3\" is no form of record this korven reads"),
         {}},
        {"a record larger than any korven writes",
         with({{".korven.rec", "undo\n" + std::string(2 << 20, '\n')}}),
         {},
         1,
         damaged("larger than 1048576 bytes, which no record of korven's is"),
         {}},
        {"an undo that changed nothing is finished, and says so",
         with({{".korven.rec", "undo\n"}}),
         {},
         0,
         "  the last run of korven is taken back: the directory is as before it\n" + ann + "done!\n",
         {{"nodelist.074", old3 + "\x1A"}}},
    };
    for (const auto& c : cases) run_case(c);
    // Placed after the first table and not at the top of the test, so that the records with wrong
    // content are tried with Windows programs too.
    SKIP_FOR_WINDOWS_PROGRAMS("directories, FIFOs and links as the record");
    // The lists at the end of a case name entries to be made as something other than regular
    // files: first the FIFOs, then the directories. The FIFO is the harder one, since simply
    // opening it for reading would wait for a writer and the run would hang instead of failing.
    const Case no_files[] = {
        {"a record that is a directory",
         inputs,
         {},
         1,
         "\n.korven.rec not read!\n  <dir>/.korven.rec: Is a directory\n"
         "  the record of a run of korven that was cut short\n" +
             damaged_hint,
         {},
         {},
         {".korven.rec"}},
        {"a record that is a FIFO",
         inputs,
         {},
         1,
         "\n.korven.rec not read!\n  <dir>/.korven.rec: not a regular file\n"
         "  the record of a run of korven that was cut short\n" +
             damaged_hint,
         {},
         {".korven.rec"}},
    };
    for (const auto& c : no_files) run_case(c);
    // A link is never followed, to a file outside the directory least of all.
    harness::ScratchDir dir, outside;
    // "undo" alone is a record korven accepts, as the last case of the first table shows. The link
    // is therefore the only reason left to refuse this one.
    harness::write_file(outside / "victim", "undo\n");
    for (const auto& [name, bytes] : inputs) harness::write_file(dir / name, bytes);
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / ".korven.rec").c_str()), 0);
    auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(banner +
                                                     "\n.korven.rec not read!\n  <dir>/.korven.rec: a link: the suite "
                                                     "reads only files that lie in the directory itself\n"
                                                     "  the record of a run of korven that was cut short\n" +
                                                     damaged_hint,
                                                 dir.path())));
    EXPECT_TRUE(fs::is_symlink(dir / ".korven.rec"));
    Files left = harness::snapshot(dir.path());
    // The two inputs and the link itself. The count is checked before the lookups below, because
    // looking up a name that is not there with [] would add it with empty content.
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(left["nodelist.067"], old3);
    EXPECT_EQ(left["nodediff.074"], diff);
    // The target outside still has its name and its bytes: the run neither finished the record
    // through the link nor removed what it points to.
    EXPECT_EQ(harness::snapshot(outside.path()), (Files{{"victim", "undo\n"}}));

    // Nor is a hard link a record: a file of the user's own, of whatever
    // content, given the record's name too. It would take the old list.
    harness::ScratchDir linked, elsewhere;
    // Well-formed lines that name nodelist.067 as used up. If the file were taken for a record,
    // the old list would be at stake, which is what the last checks look at.
    harness::write_file(elsewhere / "notes", "commit\nnew nodelist.074 9\nused nodelist.067\n");
    for (const auto& [name, bytes] : inputs) harness::write_file(linked / name, bytes);
    std::error_code same_file_system;
    // The error code takes the place of an exception: the two directories may lie on file systems
    // that cannot share a link, and then the test is skipped, not failed.
    fs::create_hard_link(elsewhere / "notes", linked / ".korven.rec", same_file_system);
    if (same_file_system) GTEST_SKIP() << "no hard link across these directories: " << same_file_system.message();
    auto hard = harness::run({KORVEN_BIN, {}, linked.path(), {{"TAVO", linked.path()}}, ""});
    EXPECT_EQ(hard.status, 1);
    EXPECT_EQ(harness::visible(hard.err), harness::visible(harness::with_dir(
                                              banner +
                                                  "\n.korven.rec damaged!\n  <dir>/.korven.rec: it has 2 names (hard "
                                                  "links), and a record of korven's has its own alone\n" +
                                                  damaged_hint,
                                              linked.path())));
    EXPECT_EQ(harness::snapshot(linked.path()).at("nodelist.067"), old3);
    // A hard link is the same file under a second name, so writing to the record would have
    // changed these notes as well.
    EXPECT_EQ(harness::read_file(elsewhere / "notes"), "commit\nnew nodelist.074 9\nused nodelist.067\n");
}

// In a directory where others may add files, a record another user wrote
// is none of this user's runs: korven acts on none of it, however well
// formed, and the readers still read it by its names.
TEST(Hostile, ARecordOfAnotherUserIsNotActedOn) {
    SKIP_FOR_WINDOWS_PROGRAMS("owners of files");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the record to another user";
    // Two nodelists are needed here. With 067 as the newest of two, the record below breaks
    // neither the rule against removing the only list nor the one against a list older than
    // another, so its owner alone is the reason to refuse it.
    const Files inputs{{"nodelist.060", old3}, {"nodelist.067", old3}, {"nodediff.074", head + "C3\r\n"}};
    harness::ScratchDir dir;
    for (const auto& [name, bytes] : inputs) harness::write_file(dir / name, bytes);
    // A record that a killed full-list run of nodelist.067 would have left.
    const std::string record = "undo\nunpacking\nmember nodelist.067\n";
    harness::write_file(dir / ".korven.rec", record);
    // Done after the content is written, and to the record alone: the directory and the lists
    // still belong to root, who runs korven here.
    ASSERT_EQ(::chown((dir / ".korven.rec").c_str(), 65534, 65534), 0);
    auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(
                  banner + "\n.korven.rec not read!\n  <dir>/.korven.rec: another user's file\n"
                           "  korven finishes only a record that a run of its own user wrote: run korven as the "
                           "user it belongs to; if no run of korven wrote it, delete it\n"
                           "  it belongs to the user nobody: the suite removes no other user's file; that user may "
                           "remove it, or any user who may write the directory\n",
                  dir.path())));
    Files expected = inputs;
    expected[".korven.rec"] = record;
    // The inputs and the record are all as before. Had the record been acted on, nodelist.067
    // would have been removed as an unpacked member.
    EXPECT_EQ(harness::snapshot(dir.path()), expected);
    // Given back to this user, the same record is taken back as its own.
    ASSERT_EQ(::chown((dir / ".korven.rec").c_str(), 0, 0), 0);
    result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    // The counterpart to the refusal: the same bytes, now owned by root, are acted on. This proves
    // that the owner made the difference and not a fault in the record. The rest of the output is
    // not looked at.
    EXPECT_NE(harness::visible(result.err).find("taken back"), std::string::npos) << harness::visible(result.err);
}

// What a member would be put over: only regular files are set aside, each
// under a hidden name nothing holds yet.
TEST(Hostile, AMemberOverADirectoryOrAHiddenNameTakenStopsTheRunFirst) {
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    const std::string diff = head + "C3\r\n";
    // The members are in capitals and the files they meet are in small letters, FILES against
    // files/ and NOTES.TXT against notes.txt. The clash has to be found without regard to case
    // even where the file system tells the two apart.
    const std::string over_files = harness::archive_of("zip", {{"NODEDIFF.074", diff}, {"FILES", "theirs"}});
    const std::string over_notes = harness::archive_of("zip", {{"NODEDIFF.074", diff}, {"NOTES.TXT", "theirs"}});
    // What opening a directory as a file gives, in the host's words.
    const std::string is_a_directory = harness::windows_programs() ? "Permission denied" : "Is a directory";
    // In both cases the obstacle must be found before anything is moved or unpacked. The expected
    // state afterwards therefore equals the one before, with the directories now listed as entries
    // of their own.
    const Case cases[] = {
        {"a member named like the operator's subdirectory",
         {{"nodelist.067", old3}, {"nodediff.Z74", over_files}, {"files/keep", "mine"}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/files: " + is_a_directory +
             "\n"
             "  only files are set aside while korven works: move files elsewhere\n",
         {{"nodelist.067", old3}, {"nodediff.Z74", over_files}, {"files/", "<dir>"}, {"files/keep", "mine"}}},
        {"a hidden name korven would set a file aside under is taken",
         {{"nodelist.067", old3},
          {"nodediff.Z74", over_notes},
          {"notes.txt", "mine"},
          {".korven.old.notes.txt/keep", "mine too"}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/.korven.old.notes.txt: already taken, by nothing korven recorded\n"
         "  notes.txt is set aside there while korven works: move it elsewhere\n",
         {{"nodelist.067", old3},
          {"nodediff.Z74", over_notes},
          {"notes.txt", "mine"},
          {".korven.old.notes.txt/", "<dir>"},
          {".korven.old.notes.txt/keep", "mine too"}}},
    };
    // Written out here because these cases need files inside subdirectories. The banner and the
    // real path are added to the expected text by hand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : c.before) {
            if (name.back() == '/') continue;
            // Makes the directory that a name such as files/keep needs: the slash is at position
            // 5, so "files" is created. Only the part up to the first slash is made, which is
            // enough for the one level used here.
            if (auto slash = name.find('/'); slash != std::string::npos)
                fs::create_directories(dir / name.substr(0, slash));
            harness::write_file(dir / name, bytes);
        }
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(harness::visible(result.err), harness::visible(harness::with_dir(banner + c.err, dir.path())));
        // Compares the whole directory, so a record, a copy of the archive or a file set aside and
        // not put back would be noticed.
        EXPECT_EQ(harness::snapshot(dir.path()), c.after);
    }
}

}  // namespace

namespace {

// The unpacker reads korven's own copy of the archive, as korven listed
// and checked it: an archive that another program rewrites meanwhile (a
// copy still arriving, a mailer's user's rewrite) is not what is unpacked,
// and it stays, -d or not.
TEST(Hostile, AnArchiveThatChangesWhileItIsUnpackedIsNotWhatIsUnpacked) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    harness::ScratchDir dir, tools;
    const std::string diff = head + "C3\r\n";
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
    // Its single member has the name of the old list. If korven unpacked this archive, the result
    // would show "theirs" or a different member in the output, not the nodediff that was listed.
    const std::string evil = harness::archive_of("zip", {{"NODELIST.067", "theirs"}});
    harness::write_file(tools / "evil", evil);
    // An interpreter that runs the unpacker, and rewrites the archive while it runs.
    std::string rewriting = tools / "rewriting";
    // The archive is overwritten before the unpacking command in $2 is run, so an unpacker that
    // read the original name would be sure to meet the new bytes. The shell writes into the
    // existing file instead of replacing it, so a second name for the same file would change as
    // well; only a real copy keeps the old bytes.
    harness::write_file(rewriting, "#!/bin/sh\ncat \"$(dirname \"$0\")/evil\" > \"$TAVO/nodediff.Z74\"\neval \"$2\"\n");
    ::chmod(rewriting.c_str(), 0755);
    harness::write_file(dir / "nodelist.067", old3);
    harness::write_file(dir / "nodediff.Z74", zip);
    // Run with -d, so that the archive's survival below comes from the change that was noticed and
    // not from a missing option.
    auto result = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}, {"COMSPEC", rewriting}}, ""});
    EXPECT_EQ(result.status, 0);
    // The command line in the output names .korven.copy.nodediff.Z74, which shows what was
    // unpacked. The change to the original is a remark and no error, so the nodediff is still
    // applied and the status is 0.
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(
                  banner +
                      "\npkunzip -o <dir>/.korven.copy.nodediff.Z74 <dir>/\n  extracted NODEDIFF.074\n"
                      "\nnodediff.Z74 changed while korven worked: its copy as korven listed it was unpacked, "
                      "and it stays\n" +
                      harness::announce_074 + "done!\n",
                  dir.path())));
    // The archive keeps the bytes written during the run, and korven's own copy of it is gone.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", old3 + "\x1A"}, {"nodediff.Z74", evil}}));
}

}  // namespace
