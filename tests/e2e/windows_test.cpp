// What only Windows programs promise, run under wine: cmd.exe as COMSPEC runs
// nothing but the shipped unpacker, whatever the nodelist directory's path
// holds; paths beyond 260 characters and with any letters work; a list that
// another program holds open is waited for; the attributes read-only, hidden
// and system count as on DOS. Skipped for the programs of other hosts.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

// Runs the built programs on small nodelists in scratch directories and compares exit status,
// console text and the files left behind. The strings here serve both as input files and as the
// expected results, so a change to one of them moves both sides of a test. TAVO tells each program
// where the nodelist directory is, while the working directory is often another one. Holder plays
// a second program that keeps a file open, and attrib sets the DOS marks; both run through the
// same harness as the programs under test.
const std::string& banner = harness::korven_banner;
const std::string head = ";A Test Nodelist -- Day number 067 : 12345\r\n";
const std::string old_list = head + ",1,Alpha\r\n";
// The first line repeats that of the old list. C2 then copies two lines of the old list, its
// header and Alpha, and A1 adds the one line that follows, Beta. The result is new_list, closed by
// the end-of-text byte 0x1A.
const std::string diff = head + "C2\r\nA1\r\n,2,Beta\r\n";
const std::string new_list = old_list + ",2,Beta\r\n\x1A";
const std::string& ann = harness::announce_074;

// A batch file that leaves a mark where it ran, under the unpacker's name.
const std::string impostor = "@echo off\r\necho ran > \"%~dp0IMPOSTOR.RAN\"\r\n";

class Windows : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so no test below has to check the host or the
    // zip tool itself.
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
        std::string command = "pkunzip -o " + nodes + "/.korven.copy.nodediff.Z74 " + nodes + "/";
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
        std::string command = "pkunzip -o " + nodes + "/.korven.copy.nodediff.Z74 " + nodes + "/";
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(banner + "\n" + command + "\nunpacker not run: a path holds " + held +
                                   ", which the command interpreter would take as its own!\n  " + nodes +
                                   "/.korven.copy.nodediff.Z74\n"));
        EXPECT_EQ(harness::snapshot(nodes), before);
    }
}

TEST_F(Windows, APathBeyond260CharactersWorks) {
    harness::ScratchDir outer;
    // Each turn of the loop adds 40 characters, the slash included, so the path ends between 300
    // and 339 characters when the scratch path is shorter than 300. The length comes from many
    // short names because a single name has a limit of its own.
    std::string nodes = outer.path();
    while (nodes.size() < 300) nodes += "/a-directory-of-forty-characters-or-so--";
    fs::create_directories(nodes);
    harness::write_file(nodes + "/nodelist.067", old_list);
    harness::write_file(nodes + "/nodediff.Z74", zip);
    auto result = harness::run({KORVEN_BIN, {"-d"}, outer.path(), {{"TAVO", nodes}}, ""});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
    EXPECT_EQ(harness::snapshot(nodes), (Files{{"nodelist.074", new_list}}));
    // Status 255 shows that the list was found and read through the long path; a missing list
    // would end with status 1.
    auto teblon = harness::run({TEBLON_BIN, {}, outer.path(), {{"TAVO", nodes}}, ""});
    EXPECT_EQ(teblon.status, 255) << harness::visible(teblon.err);  // the invented CRC does not match
}

// Another Windows program that holds a file open, sharing it for reading
// only, for that many milliseconds from its start; made once it holds it.
class Holder {
public:
    // Alone: shared with nobody, not even readers.
    Holder(const std::string& file, int milliseconds, bool alone = false) {
        thread_ = std::thread([this, file, milliseconds, alone] {
            std::vector<std::string> arguments{file, std::to_string(milliseconds), mark_ / "held"};
            if (alone) arguments.push_back("alone");
            status_ = harness::run({harness::program("hold_file"), arguments, "", {}, ""}).status;
        });
        for (int i = 0; i < 600 && !fs::exists(mark_ / "held"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(fs::exists(mark_ / "held")) << "the file was never held";
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { let_go(); }
    // Waits until the holder has ended.
    void let_go() {
        if (!thread_.joinable()) return;
        thread_.join();
        EXPECT_EQ(status_, 0);
    }

private:
    // The mark lies in a directory of its own, so it does not turn up in the snapshot of the
    // directory under test.
    harness::ScratchDir mark_;
    std::thread thread_;
    // Stays -1 until the holder has ended, which let_go would report as a failure.
    int status_ = -1;
};

const std::string year_end_list = ";A Year End Nodelist -- Day number 360 : 12345\r\n,1,Alpha\r\n";
// Takes the header line with its CR LF and adds C2, which copies both lines of the old list. The
// new list therefore differs from the old one only by the closing 0x1A.
const std::string year_end_diff = year_end_list.substr(0, year_end_list.find('\n') + 1) + "C2\r\n";
const std::string year_end_new = year_end_list + "\x1A";
// Day 360 plus seven days passes the end of the year, 367 less 365, so the newer list carries the
// lower number, 002. The highest number is thus no sign of the newest list.
const std::string year_end_ann = "\nnodelist.360+nodediff.002=nodelist.002\n";
const std::string stays =
    "  the new nodelist is in place and taken for the newest; the next run of korven deletes what is left first\n";

TEST_F(Windows, AListThatAnotherProgramHoldsForAWhileIsWaitedFor) {
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.360", year_end_list);
    harness::write_file(dir / "nodediff.002", year_end_diff);
    // Held far longer than a run takes to reach it, on a loaded machine too.
    Holder holder(dir / "nodelist.360", 6000);
    auto start = std::chrono::steady_clock::now();
    auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + year_end_ann +
                               "  waiting for nodelist.360, which another program holds open, up to a minute\n"
                               "done!\n"));
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.002", year_end_new}}));
}

// A list that another program holds with no sharing at all, as some
// mailers do while they write, cannot even be read: it is waited for as a
// held file is, and once the wait is up reported as held.
TEST_F(Windows, AListHeldWithNoSharingIsWaitedForAndReportedAsHeld) {
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.360", year_end_list);
    harness::write_file(dir / "nodediff.002", year_end_diff);
    {
        Holder holder(dir / "nodelist.360", 6000, true);
        auto result = harness::run(
            {harness::program("fault/korven"), {}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_WAIT_MS", "20000"}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        EXPECT_EQ(
            harness::visible(result.err),
            harness::visible(banner + "  waiting for nodelist.360, which another program holds open, up to 20 s\n" +
                             year_end_ann + "done!\n"));
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.002", year_end_new}}));
    }
    harness::ScratchDir again;
    harness::write_file(again / "nodelist.360", year_end_list);
    harness::write_file(again / "nodediff.002", year_end_diff);
    Holder holder(again / "nodelist.360", 15000, true);
    auto result = harness::run(
        {harness::program("fault/korven"), {}, again.path(), {{"TAVO", again.path()}, {"FAULT_WAIT_MS", "1000"}}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(
                  banner + "  waiting for nodelist.360, which another program holds open, up to 1 s\n"
                           "\nnodelist.360 not read!\n  <dir>/nodelist.360: Sharing violation\n"
                           "  another program holds it open (a mailer, an editor, a virus scanner): close it there\n",
                  again.path())));
    EXPECT_EQ(harness::snapshot(again.path()),
              (Files{{"nodelist.360", year_end_list}, {"nodediff.002", year_end_diff}}));
}

TEST_F(Windows, AListHeldLongerThanTheWaitStaysRecordedAndTheNextRunDeletesIt) {
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.360", year_end_list);
    harness::write_file(dir / "nodediff.002", year_end_diff);
    Holder holder(dir / "nodelist.360", 15000);
    // The test build waits two seconds, not a minute.
    auto result = harness::run(
        {harness::program("fault/korven"), {}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_WAIT_MS", "2000"}}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(
                  banner + year_end_ann +
                      "  waiting for nodelist.360, which another program holds open, up to 2 s\n"
                      "\nnodelist.360 not deleted!\n  <dir>/nodelist.360: Sharing violation\n"
                      "  another program holds it open (a mailer, an editor, a virus scanner): close it there\n" +
                      stays,
                  dir.path())));
    const Files left{
        {"nodelist.360", year_end_list},
        {"nodelist.002", year_end_new},
        {".korven.rec", harness::written_record("commit\nnew nodelist.002 " + std::to_string(year_end_new.size()) +
                                                "\nused nodelist.360\nused nodediff.002\n")}};
    EXPECT_EQ(harness::snapshot(dir.path()), left);
    // Still held: teblon and mirask take the new list, not last year's.
    auto teblon = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(teblon.err.substr(0, harness::teblon_banner.size() + 14), harness::teblon_banner + "\nnodelist.002\n");
    // The list holds no zone: mirask names the list it looked in.
    auto mirask = harness::run({MIRASK_BIN, {"1:1"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(mirask.status, 1);
    const std::string looked_in =
        harness::with_dir("\n1:1 not found!\n  <dir>/nodelist.002 holds no zone 1\n", dir.path());
    ASSERT_GE(mirask.err.size(), looked_in.size());
    EXPECT_EQ(harness::visible(mirask.err.substr(mirask.err.size() - looked_in.size())), harness::visible(looked_in));

    holder.let_go();
    harness::run_directory_case(
        KORVEN_BIN, banner,
        {"let go: the next run deletes it first, which finishes its step",
         left,
         {},
         0,
         "  nodelist.360 deleted: the last run of korven used it up and left it\n"
         "  the last run of korven is completed: nodelist.002 is in place and what it used up is deleted\n"
         "done!\n",
         {{"nodelist.002", year_end_new}}});
}

// Sets the file's DOS attributes as an operator would, with attrib.
void attrib(const std::string& mark, const std::string& path) {
    // Wine shows the root of the host's file system as drive Z:, so /tmp/x becomes Z:\tmp\x. The
    // slashes must turn as well, because attrib would take them for switches.
    std::string windows_path = "Z:" + path;
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    // Wine finds its prefix by WINEPREFIX or else under HOME, so these are handed on when they are
    // set; WINEDEBUG=-all keeps its own messages out of the output.
    std::map<std::string, std::string> environment{{"WINEDEBUG", "-all"}};
    for (const char* name : {"WINEPREFIX", "HOME"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    auto result =
        harness::run({harness::emulator().front(), {"cmd", "/c", "attrib", mark, windows_path}, "", environment, ""});
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_EQ(result.status, 0) << result.err;
}

TEST_F(Windows, AReadOnlyListGetsAHintOfItsOwn) {
    harness::ScratchDir outer;
    const std::string nodes = outer / "my nodes";
    fs::create_directory(nodes);
    harness::write_file(nodes + "/nodelist.067", old_list);
    harness::write_file(nodes + "/nodediff.074", diff);
    attrib("+r", nodes + "/nodelist.067");
    auto result = harness::run({KORVEN_BIN, {}, outer.path(), {{"TAVO", nodes}}, ""});
    EXPECT_EQ(result.status, 1);
    // No line about waiting is expected here, unlike for a list held open. The new list is already
    // in place when the deletion fails, hence the same last line as there.
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(banner + ann + "\nnodelist.067 not deleted!\n  " + nodes +
                               "/nodelist.067: The file is read-only\n"
                               "  it is marked read-only: clear the mark with attrib -r \"" +
                               nodes + "/nodelist.067\" and run it again\n" + stays));
    attrib("-r", nodes + "/nodelist.067");
}

TEST_F(Windows, HiddenAndSystemListsAreNotSearched) {
    for (const char* mark : {"+h", "+s"}) {
        SCOPED_TRACE(mark);
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.067", old_list);
        harness::write_file(dir / "nodelist.074", "a hidden list");
        attrib(mark, dir / "nodelist.074");
        // Passed over, and said so, with the command that clears the marks.
        const std::string hint =
            "  nodelist.074 is marked hidden or system, which no program of the suite takes: "
            "clear the marks with attrib -h -s " +
            dir / "nodelist.074" + "\n";
        auto teblon = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(harness::visible(teblon.err.substr(0, harness::teblon_banner.size() + hint.size() + 14)),
                  harness::visible(harness::teblon_banner + hint + "\nnodelist.067\n"));
        // Alone, it is no nodelist at all.
        fs::remove(dir / "nodelist.067");
        auto alone = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(alone.status, 1);
        EXPECT_EQ(harness::visible(alone.err.substr(0, harness::teblon_banner.size() + 21)),
                  harness::visible(harness::teblon_banner + "\nNodelist not found!\n"));
        EXPECT_NE(alone.err.find(hint), std::string::npos) << harness::visible(alone.err);
        attrib(mark == std::string("+h") ? "-h" : "-s", dir / "nodelist.074");
    }
}

// The hint for a compressed full nodelist is a command that works typed
// into cmd as it stands, in a folder whose name holds a blank: the
// unpacker by its full path, the paths quoted.
TEST_F(Windows, TheHintForACompressedFullListWorksTypedIntoCmd) {
    harness::ScratchDir outer;
    const std::string nodes = outer / "my nodes";
    fs::create_directory(nodes);
    harness::write_file(nodes + "/NODELIST.Z53", harness::archive_of("zip", {{"NODELIST.053", old_list}}));
    auto result = harness::run({TEBLON_BIN, {}, outer.path(), {{"TAVO", nodes}}, ""});
    EXPECT_EQ(result.status, 1);
    const std::string hint = "  NODELIST.Z53 is a compressed full nodelist: unpack it there first (" +
                             harness::typed_program("pkunzip") + " -o \"" + nodes + "/NODELIST.Z53\" \"" + nodes +
                             "/\\\")\n";
    // Guards the subtraction below: with output shorter than the hint it would wrap around and
    // substr would throw. Only the end of the output is compared.
    ASSERT_GE(result.err.size(), hint.size()) << harness::visible(result.err);
    EXPECT_EQ(harness::visible(result.err.substr(result.err.size() - hint.size())), harness::visible(hint));

    // The same command, in the folder's Windows form, from a batch file,
    // which cmd reads as it reads a typed line.
    std::string windows_nodes = "Z:" + nodes;
    std::replace(windows_nodes.begin(), windows_nodes.end(), '/', '\\');
    // Two backslashes stand before the closing quote because the Windows C runtime reads \\" as
    // one backslash and the end of the argument, but \" as a quote that belongs to it.
    harness::write_file(outer / "typed.bat", "@" + harness::typed_program("pkunzip") + " -o \"" + windows_nodes +
                                                 "\\NODELIST.Z53\" \"" + windows_nodes + "\\\\\"\r\n");
    std::map<std::string, std::string> environment{{"WINEDEBUG", "-all"}};
    for (const char* name : {"WINEPREFIX", "HOME"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    auto typed = harness::run({harness::emulator().front(), {"cmd", "/c", "typed.bat"}, outer.path(), environment, ""});
    EXPECT_EQ(typed.status, 0) << typed.out << typed.err;
    EXPECT_EQ(harness::read_file(nodes + "/NODELIST.053"), old_list);
}

// The DOS attributes of every file in the directory, by name, as attrib
// shows them: "A", "A   H" and so on.
std::map<std::string, std::string> attributes_in(const std::string& dir) {
    std::string windows_dir = "Z:" + dir;
    std::replace(windows_dir.begin(), windows_dir.end(), '/', '\\');
    std::map<std::string, std::string> environment{{"WINEDEBUG", "-all"}};
    for (const char* name : {"WINEPREFIX", "HOME"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    auto listed =
        harness::run({harness::emulator().front(), {"cmd", "/c", "attrib", windows_dir + "\\*"}, "", environment, ""});
    std::map<std::string, std::string> attributes;
    std::size_t begin = 0;
    for (std::size_t end; (end = listed.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = listed.out.substr(begin, end - begin);
        const auto drive = line.find("Z:\\"), slash = line.rfind('\\');
        if (drive == std::string::npos || slash == std::string::npos) continue;
        std::string marks = line.substr(0, drive);
        while (!marks.empty() && marks.back() == ' ') marks.pop_back();
        std::string name = line.substr(slash + 1);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        attributes[name] = marks;
    }
    return attributes;
}

// A leading dot hides nothing on NTFS: every file of the suite's own under
// such a name carries the hidden attribute from its creation on, a file set
// aside under one too, and the new list that comes out of one does not.
TEST_F(Windows, HiddenNamesAreHiddenFiles) {
    struct Row {
        const char* name;
        const char* program;  // its twin on the fault-injecting host
        Files before;
        std::vector<std::string> arguments;
        const char* call;
        const char* at;
    };
    const std::string with_readme = harness::archive_of("zip", {{"NODEDIFF.074", diff}, {"README.TXT", "about"}});
    const Row rows[] = {
        {"korven killed before it puts the new list in place",
         "korven",
         {{"nodelist.067", old_list}, {"nodediff.074", diff}},
         {},
         "rename",
         "2"},
        {"korven killed with its copy of the archive",
         "korven",
         {{"nodelist.067", old_list}, {"nodediff.Z74", zip}},
         {},
         "rename",
         "1"},
        {"korven killed with the operator's file set aside for a member",
         "korven",
         {{"nodelist.067", old_list}, {"nodediff.Z74", with_readme}, {"readme.txt", "mine"}},
         {},
         "rename",
         "3"},
        {"mirask killed while it writes its extract",
         "mirask",
         {{"nodelist.067", head + "Zone,1,Z\r\nHost,5,N\r\n,1,Alpha\r\n"}},
         {"1:5"},
         "write",
         "1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : r.before) harness::write_file(dir / name, bytes);
        auto killed =
            harness::run({harness::program("fault/" + std::string(r.program)),
                          r.arguments,
                          dir.path(),
                          {{"TAVO", dir.path()}, {"FAULT_CALL", r.call}, {"FAULT_AT", r.at}, {"FAULT_MODE", "kill"}},
                          ""});
        EXPECT_NE(killed.status, 0) << harness::visible(killed.err);
        const auto attributes = attributes_in(dir.path());
        int hidden_names = 0;
        for (const auto& [name, marks] : attributes) {
            const bool hidden_name = name[0] == '.';
            hidden_names += hidden_name;
            EXPECT_EQ(marks.find('H') != std::string::npos, hidden_name) << name << ": " << marks;
        }
        EXPECT_GT(hidden_names, 0) << "the run left no file of its own";
        // The next run finishes or takes back what is left: nothing it leaves is hidden.
        auto next = harness::run({harness::program(r.program), r.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(next.status, 0) << harness::visible(next.err);
        for (const auto& [name, marks] : attributes_in(dir.path()))
            EXPECT_EQ(marks.find('H'), std::string::npos) << name << ": " << marks;
    }
}

// weekly.bat as Task Scheduler runs it, beside the programs on the
// fault-injecting host: a folder that is missing is said and fails; a run
// that put its new list in place but could not delete the old one is done,
// and teblon checks the new list, with no hour's wait for a try that would
// change nothing.
TEST_F(Windows, TheWeeklyJobSaysWhatHappened) {
    harness::ScratchDir tools, outer;
    for (const char* program : {"korven", "teblon"})
        fs::create_symlink(std::string(harness::program(std::string("fault/") + program)),
                           tools / (std::string(program) + ".exe"));
    fs::copy_file(fs::path(harness::program("korven")).parent_path() / "windows" / "weekly.bat", tools / "weekly.bat");
    auto windows_form = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return "Z:" + path;
    };
    auto weekly = [&](const std::string& dir, std::map<std::string, std::string> environment) {
        environment["WINEDEBUG"] = "-all";
        for (const char* name : {"WINEPREFIX", "HOME"})
            if (const char* value = std::getenv(name)) environment[name] = value;
        return harness::run({harness::emulator().front(),
                             {"cmd", "/c", windows_form(tools / "weekly.bat"), windows_form(dir), "2", "1"},
                             outer.path(),
                             environment,
                             ""});
    };

    const std::string missing = outer / "offline";
    auto gone = weekly(missing, {});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("weekly.bat: the nodelist directory " + windows_form(missing) + " is missing or offline"),
              std::string::npos)
        << harness::visible(gone.err);
    EXPECT_FALSE(fs::exists(missing));

    // A list that teblon passes, and its nodediff.
    const std::string data = "Zone,2,Z\r\n,1,Alpha\r\n";
    const std::string list = harness::with_crc(";A Weekly Nodelist -- Day number 074", data);
    const std::string first = list.substr(0, list.find('\n') + 1);
    const std::string nodes = outer / "nodes";
    fs::create_directory(nodes);
    harness::write_file(nodes + "/nodelist.067", head + "Zone,2,Z\r\n");
    harness::write_file(nodes + "/nodediff.074", head + "D1\r\nA1\r\n" + first + "C1\r\nA1\r\n,1,Alpha\r\n");
    auto held = weekly(
        nodes, {{"FAULT_CALL", "unlink"}, {"FAULT_AT", "0"}, {"FAULT_NAME", "nodelist.067"}, {"FAULT_ERRNO", "13"}});
    EXPECT_EQ(held.status, 0) << harness::visible(held.out + held.err);
    const std::string log = harness::read_file(nodes + "/weekly.log");
    EXPECT_NE(log.find("nodelist.067 not deleted!"), std::string::npos) << log;
    EXPECT_EQ(log.find("try 2 of 2"), std::string::npos) << log;
    EXPECT_NE(log.find("\nok\r\n"), std::string::npos) << log;
    EXPECT_EQ(harness::read_file(nodes + "/nodelist.074"), first + data + "\x1A");

    // A folder whose name goes beyond ASCII: the log holds it in UTF-8, and
    // type shows it so after chcp 65001, as README-Windows says. The name
    // reaches cmd through the environment, which wine reads in UTF-8.
    const std::string jurgen = outer / "J\xC3\xBCrgen";
    fs::create_directory(jurgen);
    harness::write_file(jurgen + "/nodelist.067", head + "Zone,2,Z\r\n");
    std::map<std::string, std::string> environment{
        {"WINEDEBUG", "-all"}, {"LC_ALL", "C.UTF-8"}, {"NODES", windows_form(jurgen)}};
    for (const char* name : {"WINEPREFIX", "HOME"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    auto logged = harness::run({harness::emulator().front(),
                                {"cmd", "/c", windows_form(tools / "weekly.bat"), "%NODES%", "1", "1"},
                                outer.path(),
                                environment,
                                ""});
    EXPECT_EQ(logged.status, 1) << harness::visible(logged.out + logged.err);
    auto typed = harness::run({harness::emulator().front(),
                               {"cmd", "/c", "chcp", "65001", ">nul", "&", "type", "%NODES%\\weekly.log"},
                               outer.path(),
                               environment,
                               ""});
    EXPECT_NE(typed.out.find("nodediff.074 not found!"), std::string::npos) << harness::visible(typed.out + typed.err);
    EXPECT_NE(typed.out.find("J\xC3\xBCrgen"), std::string::npos) << harness::visible(typed.out);
}

}  // namespace
