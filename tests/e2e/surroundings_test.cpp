// What surrounds a run, end to end: the command interpreter and PATH that
// start the unpacker, other runs writing into the same directory, standard
// streams closed at start, and names and paths that hold control bytes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

const std::string& banner = harness::korven_banner;
const std::string& ann = harness::announce_074;
// Defined ahead of the strings below, which are built from it at start-up: namespace-scope objects
// of one source file are initialized from top to bottom.
const std::string head = ";A Test Nodelist -- Day number 067 : 12345\r\n";
const std::string old_list = head + ",1,Alpha\r\n";
// C2 copies two lines of the old list, its heading and ",1,Alpha", and A1 adds the one line that
// follows it, ",2,Beta". The first line repeats the heading of the list the nodediff applies to; a
// nodediff whose first line differs is turned away as out of sequence.
const std::string diff = head + "C2\r\nA1\r\n,2,Beta\r\n";
// The heading still says day 067 because C2 copies it as it stands. The closing 0x1A is in neither
// the old list nor the nodediff, so the tests expect korven to put it there.
const std::string new_list = old_list + ",2,Beta\r\n\x1A";

// The control bytes of a path as the programs show them.
std::string shown(const std::string& path) {
    std::string text;
    // Read as unsigned, since a plain char may be signed and a byte such as 0xC3 would then be
    // negative and pass for a control byte below 0x20.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) {
            // Four characters and the terminating NUL: 0x0A becomes \x0A, which fills the five
            // bytes exactly.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            // Bytes from 0x80 up go through unchanged, a C1 control in UTF-8 among them, so a test
            // that needs one shown writes its expected text out by hand.
            text += static_cast<char>(c);
        }
    }
    return text;
}

void put(const std::string& dir, const Files& files) {
    for (const auto& [name, bytes] : files) harness::write_file(dir + "/" + name, bytes);
}

// Makes an executable shell script and hands its path back, so that a caller can use it at once as
// the value of a variable. The text has to bring its own line end.
std::string script(const std::string& path, const std::string& text) {
    harness::write_file(path, "#!/bin/sh\n" + text);
    ::chmod(path.c_str(), 0755);
    return path;
}

// A command interpreter of the kind an operator may name in COMSPEC: it
// takes "/c" and runs the line as a POSIX shell does.
std::string shell_like_interpreter(const harness::ScratchDir& tools) {
    // The shift drops "/c", which leaves the command line as $1. With exec the inner shell takes
    // the place of the script, so its exit status reaches korven unchanged. Since /bin/sh parses
    // the line anew, a character of a path that korven left unquoted would act as shell syntax
    // here.
    return script(tools / "comspec", "shift\nexec /bin/sh -c \"$1\"\n");
}

// True when zip can be run, which the callers take as leave to go on; false makes them skip, or
// leave out the rows that need an archive.
bool need_zip() { return harness::have("zip"); }

struct CommandCase {
    const char* name;
    std::string directory;  // the nodelist directory's name, in a scratch directory
    bool through_interpreter;
    // Empty when the run is to succeed. Otherwise it is spelled as the message spells it, so a
    // line end is given as the four characters \x0A and not as the byte.
    std::string refused;  // the character the interpreter would take as its own, as shown
};

TEST(Surroundings, NoPathChangesWhatTheInterpreterRuns) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC; Windows.ADirectoryWhosePathCmdWouldExpand... is cmd.exe's");
    if (!need_zip()) GTEST_SKIP() << "needs zip";
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
    // The names carry "touch INJECTED" as a payload. Unquoted, "nl;touch INJECTED;" would end the
    // unpacker's command at the first semicolon and run touch as the next one. The name with $( )
    // appears twice on purpose: it is accepted when korven starts the unpacker directly and
    // refused when an interpreter would read the line.
    const CommandCase cases[] = {
        {"a blank, started directly", "my nodes", false, ""},
        {"a blank, through the interpreter", "my nodes", true, ""},
        {"a ; and a command", "nl;touch INJECTED;", true, ""},
        {"& | < > ( ) and a single quote", "it's&touch INJECTED|(x)<y>z", true, ""},
        {"$( ), started directly", "a$(touch INJECTED)", false, ""},
        {"$( )", "a$(touch INJECTED)", true, "$"},
        {"a backquote", "b`touch INJECTED`", true, "`"},
        {"a double quote", "c\";touch INJECTED;\"", true, "\""},
        {"a backslash", "d\\\";touch INJECTED;\\\"", true, "\\"},
        {"a line end", "e\ntouch INJECTED", true, "\\x0A"},
        {"%", "100%", true, "%"},
        {"!", "f!!", true, "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The interpreter script gets a directory of its own, so that outer holds nothing but the
        // nodelist directory and the loop at the end can treat any other entry as a failure.
        harness::ScratchDir outer, tools;
        const std::string nodes = outer / c.directory;
        fs::create_directory(nodes);
        const Files before{{"nodelist.067", old_list}, {"nodediff.Z74", zip}};
        put(nodes, before);
        // TAVO tells the programs where the nodelists are. The run itself starts in outer, one
        // level up, so a relative name such as INJECTED would be created there.
        std::map<std::string, std::string> env{{"TAVO", nodes}};
        // Without COMSPEC in the case's environment the unpacker is expected to start directly,
        // with no interpreter reading its command line.
        if (c.through_interpreter) env["COMSPEC"] = shell_like_interpreter(tools);
        auto result = harness::run({KORVEN_BIN, {}, outer.path(), env, ""});
        // The unpacker is given a copy of the archive under a name of korven's own, and the
        // message shows the paths unquoted, with control bytes made visible. This line is expected
        // before a refusal too, so it is shared by both outcomes.
        const std::string command = "\npkunzip -o " + shown(nodes) + "/.korven.copy.nodediff.Z74 " + shown(nodes) + "/";
        if (c.refused.empty()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(banner + command + "\n  extracted NODEDIFF.074\n" + ann + "done!\n"));
            // The used nodelist.067 is gone and so is the copy of the archive, while the archive
            // itself stays because the run was not given -d.
            EXPECT_EQ(harness::snapshot(nodes), (Files{{"nodelist.074", new_list}, {"nodediff.Z74", zip}}));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(banner + command + "\nunpacker not run: a path holds " + c.refused +
                                       ", which the command interpreter would take as its own!\n  " + shown(nodes) +
                                       "/.korven.copy.nodediff.Z74\n"));
            // A refusal has to leave the directory as it was: the old list is still there, and the
            // copy named in the message has been removed again.
            EXPECT_EQ(harness::snapshot(nodes), before);
        }
        // Nothing but the nodelist directory itself around it.
        for (const auto& entry : fs::directory_iterator(outer.path()))
            EXPECT_EQ(entry.path().string(), nodes) << "left outside the directory";
    }
}

// A COMSPEC that names no absolute path would start whatever lies under
// that name where the run is: it is passed by, with a line that says so,
// and the unpacker starts as if COMSPEC were unset.
TEST(Surroundings, ARelativeComspecIsNotStarted) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC");
    if (!need_zip()) GTEST_SKIP() << "needs zip";
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
    // The first two spell the same file and the third lies one directory down, so the two scripts
    // planted below stand under all three spellings.
    const char* const comspecs[] = {"command.com", "./command.com", "sub/command.com"};
    for (const char* comspec : comspecs) {
        SCOPED_TRACE(comspec);
        harness::ScratchDir dir;
        put(dir.path(), {{"nodelist.067", old_list}, {"nodediff.Z74", zip}});
        // Where the run is, under each name: a program that leaves a mark.
        fs::create_directory(dir / "sub");
        // The mark is named by its absolute path and so lands in the nodelist directory wherever
        // the script is started from.
        for (const char* name : {"command.com", "sub/command.com"})
            script(dir / name, "touch \"" + dir.path() + "/INJECTED\"\n");
        // The run starts in the directory that holds the planted scripts; from anywhere else the
        // relative names would lead to nothing and the test would prove nothing.
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}, {"COMSPEC", comspec}}, ""});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(harness::with_dir(
                      banner + "\npkunzip -o <dir>/.korven.copy.nodediff.Z74 <dir>/\n  COMSPEC=" + comspec +
                          " is not used: only an interpreter named by its absolute "
                          "path is started\n  extracted NODEDIFF.074\n" +
                          ann + "done!\n",
                      dir.path())));
        // The planted scripts are in this snapshot as well, so the mark and the new list are
        // looked up by name and the whole is not compared.
        Files after = harness::snapshot(dir.path());
        EXPECT_EQ(after.count("INJECTED"), 0u);
        EXPECT_EQ(after["nodelist.074"], new_list);
    }
}

struct LookupCase {
    const char* name;
    // At most one "<tools>" is replaced in an entry list, which is enough for the cases below. The
    // real directory is known only once the case runs, as it is a fresh scratch directory.
    std::string path;  // PATH; "<tools>" stands for an absolute directory that holds a pkunzip
    bool through_interpreter;
    // True in just the cases whose PATH holds "<tools>": entries that are empty or relative are to
    // be passed over, whether or not an interpreter is used.
    bool found;
};

TEST(Surroundings, TheUnpackerIsFoundBesideKorvenOrInAnAbsolutePathEntryAlone) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows looks beside korven alone; Windows.CmdRunsTheShippedUnpacker... covers it");
    if (!need_zip()) GTEST_SKIP() << "needs zip";
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
    // In a PATH an empty entry stands for the current directory by POSIX custom, and it can come
    // first, last or between two colons. That is why "/nonexistent:" and ":/nonexistent" are cases
    // of their own beside a plain dot.
    const LookupCase cases[] = {
        {"., started directly", ".", false, false},
        {"., through the interpreter", ".:/nonexistent", true, false},
        {"an empty entry", "/nonexistent::/nonexistent/too", false, false},
        {"an empty first entry", ":/nonexistent", true, false},
        {"an empty last entry", "/nonexistent:", false, false},
        {"a relative entry", "rel:bin/../rel", false, false},
        {"an absolute entry after the others", ".::rel:<tools>", false, true},
        {"an absolute entry, through the interpreter", "rel:<tools>", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // korven alone in a directory, with impostors where a relative
        // entry would lead from the current directory.
        harness::ScratchDir bin, here, tools, dir;
        // korven looks beside itself before it turns to PATH. Run from where it was built it could
        // find a pkunzip there, and the PATH under test would not matter.
        fs::copy_file(KORVEN_BIN, bin / "korven");
        const std::string impostor = "touch \"" + here.path() + "/IMPOSTOR.RAN\"\n";
        script(here / "pkunzip", impostor);
        fs::create_directory(here / "rel");
        script(here / "rel/pkunzip", impostor);
        // Builds a one-line script of the form exec 'word' 'word' "$@". The command may be several
        // words, each put in single quotes so that a blank does not split it, and "$@" hands on
        // korven's arguments in the same way.
        std::string real = "exec";
        for (const auto& word : harness::command_of(PKUNZIP_BIN)) real += " '" + word + "'";
        script(tools / "pkunzip", real + " \"$@\"\n");
        std::string path = c.path;
        // Seven is the length of "<tools>". A case without it keeps its PATH as written.
        if (auto at = path.find("<tools>"); at != std::string::npos) path.replace(at, 7, tools.path());
        put(dir.path(), {{"nodelist.067", old_list}, {"nodediff.Z74", zip}});
        std::map<std::string, std::string> env{{"TAVO", dir.path()}, {"PATH", path}};
        harness::ScratchDir interpreter_dir;
        if (c.through_interpreter) env["COMSPEC"] = shell_like_interpreter(interpreter_dir);
        // Started in here, where both the current directory and rel hold an impostor, so that a
        // relative entry has something to find.
        auto result = harness::run({bin / "korven", {}, here.path(), env, ""});
        const std::string command = "\npkunzip -o " + dir.path() + "/.korven.copy.nodediff.Z74 " + dir.path() + "/";
        EXPECT_FALSE(fs::exists(here / "IMPOSTOR.RAN")) << "a pkunzip of the current directory ran";
        if (c.found) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(banner + command + "\n  extracted NODEDIFF.074\n" + ann + "done!\n"));
            EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", new_list}, {"nodediff.Z74", zip}}));
        } else {
            // Said before anything changes, and no command line shown.
            EXPECT_EQ(result.status, 1);
            // The message names the directory korven was started from, which is the scratch
            // directory of the copy and not that of the built program.
            EXPECT_EQ(harness::visible(result.err),
                      harness::visible(banner +
                                       "\nnodediff.Z74 not unpacked!\n  pkunzip not found: it is looked for "
                                       "beside korven (" +
                                       bin.path() +
                                       "/), then in the absolute directories of PATH\n"
                                       "  keep the suite's programs together, as they were installed\n"));
            EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", old_list}, {"nodediff.Z74", zip}}));
        }
    }
}

using harness::Background;

// Held at its first write, the file it writes is created.
const std::map<std::string, std::string> held{{"FAULT_CALL", "write"}, {"FAULT_AT", "1"}, {"FAULT_MODE", "stop"}};
// The same place as held, but the run ends there by signal 9. The tests see that as status 128 + 9
// = 137 and find the file it had created, still empty.
const std::map<std::string, std::string> killed{{"FAULT_CALL", "write"}, {"FAULT_AT", "1"}, {"FAULT_MODE", "kill"}};

// Two nets of 50 nodes each, so the list has 2 + 2 * 51 = 104 lines. The net's number is part of
// each node's name, which makes lines of one net in the other's extract show up in a comparison.
std::string mirask_list() {
    std::string list = ";A Test Nodelist -- Day number 074 : 00000\r\nZone,1,Zone_One\r\n";
    for (const char* net : {"105", "201"}) {
        list += std::string("Host,") + net + ",Net_" + net + "\r\n";
        for (int node = 1; node <= 50; ++node) list += "," + std::to_string(node) + ",Node_" + net + "\r\n";
    }
    return list;
}

// The lines of the net's segment.
std::string segment(const std::string& list, const std::string& net) {
    // The net has to be in the list: for an absent one start is npos and substr throws
    // std::out_of_range.
    auto start = list.find("Host," + net);
    // Searching from start + 1 passes over the net's own Host line. Net 105 ends where "Host,201"
    // begins; net 201 has no Host line after it and runs to the end of the list.
    auto end = list.find("Host,", start + 1);
    return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Surroundings, TwoMirasksAtOnceEachWriteTheirOwnExtract) {
    SKIP_FOR_WINDOWS_PROGRAMS("a run held by a signal");
    harness::ScratchDir dir, tools, tools2;
    const std::string list = mirask_list();
    harness::write_file(dir / "nodelist.074", list);
    const std::map<std::string, std::string> tavo{{"TAVO", dir.path()}};
    // Takes the settings by value, so the shared held and killed maps stay as they are while the
    // directory is added.
    auto with = [&](std::map<std::string, std::string> env) {
        env.insert(tavo.begin(), tavo.end());
        return env;
    };
    // The weekly job, held while it writes; the operator's own run meanwhile.
    Background weekly({harness::program("fault/mirask"), {"1:105"}, dir.path(), with(held), ""}, tools);
    // An assertion and not an expectation, because the checks that follow describe the directory
    // while the first run stands still in the middle of its work.
    ASSERT_TRUE(weekly.stopped());
    auto by_hand = harness::run({MIRASK_BIN, {"1:201"}, dir.path(), tavo, ""});
    EXPECT_EQ(by_hand.status, 0) << harness::visible(by_hand.err);
    // The snapshot writes the part of a temporary name that differs from run to run as <run>. The
    // file is empty because its run was stopped at the first write; the second run must neither
    // fill nor remove it, since its owner is still alive.
    EXPECT_EQ(harness::snapshot(dir.path()),
              (Files{{"nodelist.074", list}, {"1_201.074", segment(list, "201")}, {".mirask.tmp.<run>", ""}}))
        << "the held run's file was taken";
    auto weekly_result = weekly.go_on();
    EXPECT_EQ(weekly_result.status, 0) << harness::visible(weekly_result.err);
    const Files both{{"nodelist.074", list}, {"1_105.074", segment(list, "105")}, {"1_201.074", segment(list, "201")}};
    // Both extracts are complete once the held run has gone on, which shows that it still found
    // its temporary file under the name it had given it.
    EXPECT_EQ(harness::snapshot(dir.path()), both);
    // A run killed while it writes leaves its file; the next run removes it.
    auto cut = harness::run({harness::program("fault/mirask"), {"1:105"}, dir.path(), with(killed), ""});
    EXPECT_EQ(cut.status, 128 + 9);
    Files left = both;
    // The earlier 1_105.074 is still whole although the killed run was to write that very file:
    // the new text goes into the temporary file first, so a run cut short harms no finished
    // extract.
    left[".mirask.tmp.<run>"] = "";
    EXPECT_EQ(harness::snapshot(dir.path()), left);
    auto next = harness::run({MIRASK_BIN, {"1:105"}, dir.path(), tavo, ""});
    EXPECT_EQ(next.status, 0) << harness::visible(next.err);
    EXPECT_EQ(harness::snapshot(dir.path()), both);
}

TEST(Surroundings, TwoUnpackersIntoOneDirectoryEachPutTheirOwnMembers) {
    SKIP_FOR_WINDOWS_PROGRAMS("a run held by a signal");
    if (!need_zip()) GTEST_SKIP() << "needs zip";
    // The archives lie outside the target, so that its snapshots show extracted members and
    // temporary files alone.
    harness::ScratchDir dir, archives, tools;
    const std::string first = std::string(100000, 'a'), second = std::string(100000, 'b');
    harness::write_file(archives / "1.zip", harness::archive_of("zip", {{"FIRST.TXT", first}}));
    harness::write_file(archives / "2.zip", harness::archive_of("zip", {{"SECOND.TXT", second}}));
    Background held_run(
        {harness::program("fault/pkunzip"), {"-o", archives / "1.zip", dir.path()}, dir.path(), held, ""}, tools);
    ASSERT_TRUE(held_run.stopped());
    auto other = harness::run({PKUNZIP_BIN, {"-o", archives / "2.zip", dir.path()}, dir.path(), {}, ""});
    EXPECT_EQ(other.status, 0) << harness::visible(other.err);
    EXPECT_EQ(harness::visible(other.err), harness::visible("\n  extracted SECOND.TXT\n"));
    // The second unpacker has finished while the first is still held, and the first one's empty
    // temporary file has to survive it.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"SECOND.TXT", second}, {".unpack.tmp.<run>", ""}}));
    auto held_result = held_run.go_on();
    EXPECT_EQ(held_result.status, 0) << harness::visible(held_result.err);
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"FIRST.TXT", first}, {"SECOND.TXT", second}}));
    // A killed unpacker's file goes with the next unpacker's run, and with
    // korven's once the unpacker it started has ended.
    for (bool through_korven : {false, true}) {
        SCOPED_TRACE(through_korven ? "korven" : "pkunzip");
        harness::ScratchDir target;
        auto cut = harness::run(
            {harness::program("fault/pkunzip"), {"-o", archives / "1.zip", target.path()}, target.path(), killed, ""});
        EXPECT_EQ(cut.status, 128 + 9);
        EXPECT_EQ(harness::snapshot(target.path()), (Files{{".unpack.tmp.<run>", ""}}));
        if (!through_korven) {
            auto next = harness::run({PKUNZIP_BIN, {"-o", archives / "2.zip", target.path()}, target.path(), {}, ""});
            EXPECT_EQ(next.status, 0) << harness::visible(next.err);
            EXPECT_EQ(harness::snapshot(target.path()), (Files{{"SECOND.TXT", second}}));
            continue;
        }
        const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
        // The lists are put beside the leftover after the killed run, so that the snapshot just
        // above shows the leftover alone.
        put(target.path(), {{"nodelist.067", old_list}, {"nodediff.Z74", zip}});
        auto korven = harness::run({KORVEN_BIN, {"-d"}, target.path(), {{"TAVO", target.path()}}, ""});
        EXPECT_EQ(korven.status, 0) << harness::visible(korven.err);
        // With -d the used archive goes along with the old list, so the new list is expected to be
        // the one file left, the leftover having gone too.
        EXPECT_EQ(harness::snapshot(target.path()), (Files{{"nodelist.074", new_list}}));
    }
}

TEST(Surroundings, LeftoversOfEndedRunsGoWithTheNextRunOfTheirKind) {
    const std::string list = mirask_list();
    const Files member{{"NODEDIFF.074", diff}};
    // Left empty without zip; the rows that use it are added only when zip is there, so the mirask
    // row can run on its own.
    const std::string zip = need_zip() ? harness::archive_of("zip", member) : "";
    // What killed runs of each kind left, and directories of such names,
    // which stay.
    const Files left{{".mirask.tmp.0123456789abcdef", "half an extract"},
                     {".unpack.tmp.fedcba9876543210", "half a member"},
                     {".unpack.tmp.1", "half a member"}};
    struct Row {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
        Files before;
        Files after;
    };
    // mirask clears its own kind of leftover and leaves the two of the unpacker where they are.
    std::vector<Row> rows{{"mirask",
                           MIRASK_BIN,
                           {"1:105"},
                           {{"nodelist.074", list}},
                           {{"nodelist.074", list},
                            {"1_105.074", segment(list, "105")},
                            {".unpack.tmp.<run>", "half a member"},
                            {".unpack.tmp.1", "half a member"}}}};
    if (need_zip()) {
        rows.push_back({"pkunzip",
                        PKUNZIP_BIN,
                        {"-o", "<dir>/a.zip", "<dir>"},
                        {{"a.zip", zip}},
                        {{"a.zip", zip}, {"NODEDIFF.074", diff}, {".mirask.tmp.<run>", "half an extract"}}});
        // korven is expected to clear the unpacker's leftovers, since it starts one, but to leave
        // mirask's file alone.
        rows.push_back({"korven",
                        KORVEN_BIN,
                        {"-d"},
                        {{"nodelist.067", old_list}, {"nodediff.Z74", zip}},
                        {{"nodelist.074", new_list}, {".mirask.tmp.<run>", "half an extract"}}});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        harness::ScratchDir dir;
        put(dir.path(), left);
        put(dir.path(), row.before);
        // Directories whose names begin like a leftover. A program that went by the name alone,
        // without asking for the kind of entry, would try to remove them.
        fs::create_directory(dir / ".unpack.tmp.dir");
        fs::create_directory(dir / ".mirask.tmp.dir");
        std::vector<std::string> arguments;
        for (const auto& word : row.arguments) arguments.push_back(harness::with_dir(word, dir.path()));
        auto result = harness::run({row.program, arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        Files after = row.after;
        // The snapshot lists a directory under its name with a slash added and "<dir>" in place of
        // contents. These two are expected after every row, so they are added here and not
        // repeated in the table.
        after[".unpack.tmp.dir/"] = "<dir>";
        after[".mirask.tmp.dir/"] = "<dir>";
        EXPECT_EQ(harness::snapshot(dir.path()), after);
    }
}

struct ClosedCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;  // <dir> stands for the directory
    Files before;
    // The status is the one the program gives with a working console as well. For teblon that is
    // 255 on this list, so a nonzero value here need not mean that a stream caused trouble.
    int status;
    Files after;
};

TEST(Surroundings, ClosedStandardStreamsGetNoFileOfTheRun) {
    SKIP_FOR_WINDOWS_PROGRAMS("POSIX descriptors");
    if (!need_zip() || !harness::have("arc")) GTEST_SKIP() << "needs zip and arc";
    const std::string list = mirask_list();
    const Files member{{"NODEDIFF.074", diff}};
    const std::string zip = harness::archive_of("zip", member), arc = harness::archive_of("arc", member);
    // On POSIX systems open returns the lowest free descriptor. With 2 closed at the start, the
    // next file opened could become descriptor 2 and receive the messages meant for standard
    // error. Comparing whole file contents afterwards would show such text in a list or a member.
    const ClosedCase cases[] = {
        {"korven",
         KORVEN_BIN,
         {},
         {{"nodelist.067", old_list}, {"nodediff.Z74", zip}},
         0,
         {{"nodelist.074", new_list}, {"nodediff.Z74", zip}}},
        {"mirask",
         MIRASK_BIN,
         {"1:105"},
         {{"nodelist.074", list}},
         0,
         {{"nodelist.074", list}, {"1_105.074", segment(list, "105")}}},
        {"teblon", TEBLON_BIN, {}, {{"nodelist.074", list}}, 255, {{"nodelist.074", list}}},
        {"pkunzip",
         PKUNZIP_BIN,
         {"-o", "<dir>/a.zip", "<dir>"},
         {{"a.zip", zip}},
         0,
         {{"a.zip", zip}, {"NODEDIFF.074", diff}}},
        {"pkunpak",
         PKUNPAK_BIN,
         {"-r", "<dir>/a.arc", "<dir>"},
         {{"a.arc", arc}},
         0,
         {{"a.arc", arc}, {"NODEDIFF.074", diff}}},
    };
    // Closing all three, standard error alone, and both outputs leaves a different lowest free
    // number each time: 0, 2 and 1.
    for (const char* closing : {"<&- >&- 2>&-", "2>&-", ">&- 2>&-"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + closing);
            harness::ScratchDir dir;
            put(dir.path(), c.before);
            // The word "sh" becomes $0 of the inline script, so that "$@" begins with the program.
            // The redirections belong to exec and last into the program that replaces the shell.
            std::vector<std::string> words{"-c", std::string("exec \"$@\" ") + closing, "sh"};
            for (const auto& word : harness::command_of(c.program)) words.push_back(word);
            for (const auto& word : c.arguments) words.push_back(harness::with_dir(word, dir.path()));
            auto result = harness::run({"/bin/sh", words, dir.path(), {{"TAVO", dir.path()}}, ""});
            EXPECT_EQ(result.status, c.status) << harness::visible(result.err);
            EXPECT_EQ(harness::snapshot(dir.path()), c.after);
        }
    }
}

// Runs the words in the directory, TAVO naming it, with standard error (and
// output) a pipe whose reader has gone, as "korven -d 2>&1 | head -4" leaves
// it once head has its lines, and SIGPIPE as a shell gives it; the status,
// or 128 and the signal that ended the run.
int run_with_console_gone(const std::vector<std::string>& words, const std::string& dir) {
    // The read end is closed before the fork, so no process holds a reader and the child's first
    // write already meets a broken pipe. A failed pipe or fork gives -1, a status that no program
    // can return.
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[0]);
    const pid_t pid = ::fork();
    // SIGPIPE is set back to its default because an ignored signal stays ignored across exec, and
    // a test runner that ignores it would hide the very ending this function looks for.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        const int null = ::open("/dev/null", O_RDONLY);
        // Descriptors 0 to 2 are replaced before exec, standard input by the null device. A failed
        // step ends the child with 126 through _exit, which runs no exit handlers and flushes no
        // buffers copied from the test process.
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(ends[1], 1) < 0 || ::dup2(ends[1], 2) < 0 ||
            ::chdir(dir.c_str()) != 0 || ::setenv("TAVO", dir.c_str(), 1) != 0)
            ::_exit(126);
        // execv wants a null-terminated array and does not search PATH, so the first word has to
        // be a path. The pointers go into the strings of words, which outlive the call; if it
        // returns at all it has failed, and the child ends with 127.
        std::vector<char*> argv;
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // A run ended by SIGPIPE, number 13 on Linux, gives 128 + 13 = 141, which none of the cases
    // expects.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A console that cannot be written ends no run between its changes: each
// goes on to its end unheard, and its status is what the run did.
TEST(Surroundings, AConsoleWhoseReaderHasGoneEndsNoRun) {
    SKIP_FOR_WINDOWS_PROGRAMS("SIGPIPE");
    if (!need_zip()) GTEST_SKIP() << "needs zip";
    const std::string list = mirask_list();
    // The second step's nodediff copies the first step's list whole.
    const std::string list_081 = old_list + ",2,Beta\r\n\x1A";
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
    // In the korven case C3 copies the heading, Alpha and Beta, so both steps give the same text
    // and the file name tells how far the run came. A run ended after the first step would leave
    // nodelist.074 and nodediff.081 behind in place of nodelist.081.
    const ClosedCase cases[] = {
        {"korven, two steps, the first unpacked",
         KORVEN_BIN,
         {"-d"},
         {{"nodelist.067", old_list}, {"nodediff.Z74", zip}, {"nodediff.081", head + "C3\r\n"}},
         0,
         {{"nodelist.081", list_081}}},
        {"mirask",
         MIRASK_BIN,
         {"1:105"},
         {{"nodelist.074", list}},
         0,
         {{"nodelist.074", list}, {"1_105.074", segment(list, "105")}}},
        {"teblon", TEBLON_BIN, {}, {{"nodelist.074", list}}, 255, {{"nodelist.074", list}}},
        {"pkunzip",
         PKUNZIP_BIN,
         {"-o", "<dir>/a.zip", "<dir>"},
         {{"a.zip", zip}},
         0,
         {{"a.zip", zip}, {"NODEDIFF.074", diff}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::ScratchDir dir;
        put(dir.path(), c.before);
        std::vector<std::string> words = harness::command_of(c.program);
        for (const auto& word : c.arguments) words.push_back(harness::with_dir(word, dir.path()));
        // The program's words are started directly, without a shell between, so the status is the
        // program's own.
        EXPECT_EQ(run_with_console_gone(words, dir.path()), c.status);
        EXPECT_EQ(harness::snapshot(dir.path()), c.after);
    }
}

TEST(Surroundings, ControlBytesOfNamesAndPathsAreShownVisibly) {
    SKIP_FOR_WINDOWS_PROGRAMS("file names with control bytes");
    // The directory's path: ESC and a line end, a C1 control in UTF-8, and
    // CP437 and UTF-8 letters that stay as they are.
    harness::ScratchDir outer;
    const std::string nodes = outer / "n\x1B[2J\ndone!\r\x07\xC2\x9B\x81\xC3\xBC";
    // Written out by hand because shown() would let 0xC2 0x9B through. Those two bytes are one
    // control character and both are escaped, while 0x81, which is no valid UTF-8 on its own, and
    // the letter 0xC3 0xBC are expected unchanged.
    const std::string as_shown = outer.path() + "/n\\x1B[2J\\x0Adone!\\x0D\\x07\\xC2\\x9B\x81\xC3\xBC";
    fs::create_directory(nodes);
    // The directory is empty, so the three programs stop at the same message and the path is the
    // part under test. It holds a line end followed by "done!", which shown raw would look like a
    // report of success.
    const std::string none = "\nNodelist not found!\n  " + as_shown + "/ holds no nodelist.NNN\n";
    const std::pair<const char*, std::string> programs[] = {
        {KORVEN_BIN, banner + none},
        {TEBLON_BIN, harness::teblon_banner + none},
        {MIRASK_BIN, harness::mirask_banner + "\nLooking for Net 1:105...\n" + none},
    };
    for (const auto& [program, err] : programs) {
        SCOPED_TRACE(program);
        std::vector<std::string> arguments;
        // The comparison is made with a std::string so that the text is compared; two char
        // pointers would be compared by address.
        if (program == std::string(MIRASK_BIN)) arguments = {"1:105"};
        auto result = harness::run({program, arguments, outer.path(), {{"TAVO", nodes}}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err), harness::visible(err));
    }
    // A first line that ends in CR CR LF is not shown as the one it copies.
    harness::ScratchDir dir;
    // Once CR LF is taken off, the list's first line is ";A X" with a CR left over and the
    // nodediff's is ";A X". They differ, so the run stops, and without the visible \x0D the
    // message would show two lines that look equal.
    put(dir.path(), {{"nodelist.067", ";A X\r\r\n,1,A\r\n"}, {"nodediff.074", ";A X\r\nC1\r\n"}});
    auto sequence = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(sequence.status, 1);
    EXPECT_EQ(harness::visible(sequence.err),
              harness::visible(harness::with_dir(banner + ann +
                                                     "files not in sequence!\n  <dir>/nodelist.067: ;A X\\x0D\n"
                                                     "  <dir>/nodediff.074: ;A X\n  the nodediff applies to the "
                                                     "nodelist whose first line it copies\n",
                                                 dir.path())));
}

TEST(Surroundings, ControlBytesOfMemberNamesAreShownVisibly) {
    SKIP_FOR_WINDOWS_PROGRAMS("file names with control bytes");
    if (!need_zip()) GTEST_SKIP() << "needs zip";
    // The name that starts with 0xC2 0x9B is written as two literals because a hex escape takes in
    // every hex digit after it: the 2 of "2J" would otherwise become part of \x9B.
    const std::string zip = harness::archive_of("zip", {{"a\rdone!", "1"},
                                                        {"b\x1B]0;title\x07", "2"},
                                                        {"\xC2\x9B"
                                                         "2J.TXT",
                                                         "3"},
                                                        {"\xC3\xBC.TXT", "4"}});
    harness::ScratchDir dir;
    put(dir.path(), {{"a.zip", zip}});
    auto result = harness::run({PKUNZIP_BIN, {"-o", dir / "a.zip", dir.path()}, dir.path(), {}, ""});
    // Two refused names make the status 1, yet the other two members are still extracted: a
    // refusal does not end the run.
    EXPECT_EQ(result.status, 1);
    // Byte for byte: visible() would show a C1 control and its escape alike.
    EXPECT_EQ(result.err,
              "\na\\x0Ddone!: refused, a name Windows does not allow for a file"
              "\nb\\x1B]0;title\\x07: refused, a name Windows does not allow for a file"
              "\n  extracted \\xC2\\x9B2J.TXT\n  extracted \xC3\xBC.TXT\n")
        << harness::visible(result.err);
    // Escaping is for the messages alone; on disk the extracted file has the real bytes 0xC2 0x9B
    // in its name. Nothing is left for the two refused members.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"a.zip", zip},
                                                    {"\xC2\x9B"
                                                     "2J.TXT",
                                                     "3"},
                                                    {"\xC3\xBC.TXT", "4"}}));
    // A plain return and not a skip, since the zip half has been checked by now and its result
    // should count.
    if (!harness::have("arc")) return;
    const std::string arc = harness::archive_of("arc", {{"\xC2\x9B"
                                                         "2J.TXT",
                                                         "3"}});
    harness::ScratchDir arc_dir;
    put(arc_dir.path(), {{"a.arc", arc}});
    result = harness::run({PKUNPAK_BIN, {"-r", arc_dir / "a.arc", arc_dir.path()}, arc_dir.path(), {}, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "\n  extracted \\xC2\\x9B2J.TXT\n") << harness::visible(result.err);
}

// A reader that chose a list korven deletes as it finishes (the old list at
// the turn of the year) looks once more and takes the newest list of then.
TEST(Surroundings, AReaderWhoseChosenListIsGoneLooksOnceMore) {
    SKIP_FOR_WINDOWS_PROGRAMS("a run held by a signal");
    harness::ScratchDir dir, tools;
    const std::string list = mirask_list();
    // The first line is replaced and the rest kept, from the character after the first line end.
    // The segment of net 105 is therefore the same in both lists, and the ending of the extract's
    // name tells which one was read.
    const std::string year_list = ";A Test Nodelist -- Day number 002 : 00000\r\n" + list.substr(list.find('\n') + 1);
    harness::write_file(dir / "nodelist.360", list);
    harness::write_file(dir / "nodelist.002", year_list);
    // The stop is tied to the opening of nodelist.360, so a reader that chose nodelist.002 at once
    // would not be held and the assertion below would fail.
    const std::map<std::string, std::string> at_open{{"TAVO", dir.path()},
                                                     {"FAULT_CALL", "open"},
                                                     {"FAULT_AT", "1"},
                                                     {"FAULT_NAME", "nodelist.360"},
                                                     {"FAULT_MODE", "stop"}};
    Background reader({harness::program("fault/mirask"), {"1:105"}, dir.path(), at_open, ""}, tools);
    ASSERT_TRUE(reader.stopped());
    // Removed after the choice and before the open has gone through, which is the gap the test is
    // about; removed any earlier, the file would not have been chosen at all.
    std::filesystem::remove(dir / "nodelist.360");  // as korven deletes its used list
    auto result = reader.go_on();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::mirask_banner +
                               "\nLooking for Net 1:105...\n"
                               "  nodelist.360 is gone, taken by another run: nodelist.002 is the newest now\n"
                               "writing...  done!\n"));
    // The extract takes the number of the list that was read in the end, 002, and no file bears
    // the number of the list that went away.
    EXPECT_EQ(harness::snapshot(dir.path()),
              (Files{{"nodelist.002", year_list}, {"1_105.002", segment(year_list, "105")}}));
}

}  // namespace
