// Each user's files are that user's, end to end: a record another user left
// speaks for no list of this user's, leftovers of another user's runs stay,
// and a file of another user's that blocks a run names its owner and who
// may remove it. The second user is nobody (65534): the tests give files to
// it as root and run programs as it through setpriv, and skip as any other
// user, who can give a file to no one else.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

constexpr uid_t nobody = 65534;

// The other user's name as the programs give it.
std::string nobody_name() {
    const passwd* entry = ::getpwuid(nobody);
    return entry != nullptr ? entry->pw_name : "user 65534";
}

// A file and the user it belongs to.
struct Owned {
    std::string bytes;
    uid_t owner = 0;
};
using OwnedFiles = std::map<std::string, Owned>;

void put(const harness::ScratchDir& dir, const OwnedFiles& files) {
    for (const auto& [name, file] : files) {
        harness::write_file(dir / name, file.bytes);
        ASSERT_EQ(::lchown((dir / name).c_str(), file.owner, file.owner), 0) << name;
    }
}

Files bytes_of(const OwnedFiles& files) {
    Files plain;
    for (const auto& [name, file] : files) plain[name] = file.bytes;
    return plain;
}

// The words that run a program as nobody through setpriv, the emulator's
// included.
std::vector<std::string> as_nobody(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const auto& word : harness::command_of(program)) words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

#define NEED_ROOT()                                                            \
    SKIP_FOR_WINDOWS_PROGRAMS("owners of files: Windows has no owner checks"); \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user (nobody)"

std::string with_crc(const std::string& day, const std::string& body) {
    return harness::with_crc(";A Test Nodelist -- Day number " + day, body) + "\x1A";
}

// Two weeks of a list, each with a net 1:5 of its own; the newer one's CRC
// does not match, as a list damaged on its way would.
const std::string last_week = with_crc("067", "Zone,1,Z\r\nHost,5,Old\r\n,1,A\r\n");
const std::string this_week = ";A Test Nodelist -- Day number 074 : 00001\r\nZone,1,Z\r\nHost,5,New\r\n,1,B\r\n\x1A";
const std::string old_year = with_crc("362", "Zone,1,Z\r\nHost,5,Old\r\n,1,A\r\n");
const std::string new_year = ";A Test Nodelist -- Day number 004 : 00001\r\nZone,1,Z\r\nHost,5,New\r\n,1,B\r\n\x1A";

struct ReaderCase {
    const char* name;
    OwnedFiles files;
    std::string list;  // the list both readers take
    int teblon_status;
    std::string extract;  // mirask's, of that list
};

// teblon and mirask go by a record only where its owner owns the lists it
// speaks of, or the directory: else another user could have teblon pass
// last week's list and mirask extract from it.
TEST(Owners, ReadersGoByARecordOnlyWhereItsOwnerOwnsTheListsOrTheDirectory) {
    NEED_ROOT();
    const std::string full_list_coming = "undo\nunpacking\nmember nodelist.074\n";
    const std::string committed =
        "commit\nnew nodelist.004 " + std::to_string(new_year.size()) + "\nused nodelist.362\n";
    const ReaderCase cases[] = {
        {"another user's record of this user's list",
         {{"nodelist.067", {last_week}}, {"nodelist.074", {this_week}}, {".korven.rec", {full_list_coming, nobody}}},
         "nodelist.074",
         255,
         "1_5.074"},
        {"another user's record of a list of its own",
         {{"nodelist.067", {last_week}},
          {"nodelist.074", {this_week, nobody}},
          {".korven.rec", {full_list_coming, nobody}}},
         "nodelist.067",
         0,
         "1_5.067"},
        {"the directory's owner's record of another user's list",
         {{"nodelist.067", {last_week, nobody}},
          {"nodelist.074", {this_week, nobody}},
          {".korven.rec", {full_list_coming}}},
         "nodelist.067",
         0,
         "1_5.067"},
        {"another user's commit over this user's list at the turn of the year",
         {{"nodelist.362", {old_year}}, {"nodelist.004", {new_year, nobody}}, {".korven.rec", {committed, nobody}}},
         "nodelist.362",
         0,
         "1_5.362"},
        {"another user's commit over its own list at the turn of the year",
         {{"nodelist.362", {old_year, nobody}},
          {"nodelist.004", {new_year, nobody}},
          {".korven.rec", {committed, nobody}}},
         "nodelist.004",
         255,
         "1_5.004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::ScratchDir dir;
        put(dir, c.files);
        auto teblon = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(teblon.status, c.teblon_status) << harness::visible(teblon.err);
        const std::string named = harness::teblon_banner + "\n" + c.list + "\n";
        EXPECT_EQ(harness::visible(teblon.err.substr(0, named.size())), harness::visible(named));
        EXPECT_EQ(harness::snapshot(dir.path()), bytes_of(c.files));

        auto mirask = harness::run({MIRASK_BIN, {"1:5"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(mirask.status, 0) << harness::visible(mirask.err);
        const std::string& list = c.files.at(c.list).bytes;
        const std::string segment = list.substr(list.find("Host"), list.size() - 1 - list.find("Host"));
        Files after = bytes_of(c.files);
        after[c.extract] = segment;
        EXPECT_EQ(harness::snapshot(dir.path()), after);
    }
}

struct LeftoverCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;  // <dir> stands for the directory
    OwnedFiles before;
    Files after;
};

// A leftover goes with the next run of its kind only where it is the
// running user's: another user's run may still be writing it, or another
// user put it there.
TEST(Owners, LeftoversOfAnotherUserStay) {
    NEED_ROOT();
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    const std::string diff = last_week.substr(0, last_week.find('\n') + 1) + "C4\r\n";
    const std::string zip = harness::archive_of("zip", {{"NODEDIFF.074", diff}});
    const std::string list = "Zone,1,Z\r\nHost,5,N\r\n,1,A\r\n";
    const OwnedFiles member_leftovers{{".unpack.tmp.0123456789abcdef", {"mine"}},
                                      {".unpack.tmp.fedcba9876543210", {"theirs", nobody}}};
    OwnedFiles korven_before = member_leftovers;
    korven_before["nodelist.067"] = {last_week};
    korven_before["nodediff.Z74"] = {zip};
    OwnedFiles pkunzip_before = member_leftovers;
    pkunzip_before["a.zip"] = {zip};
    const LeftoverCase cases[] = {
        {"mirask",
         MIRASK_BIN,
         {"1:5"},
         {{"nodelist.067", {list}},
          {".mirask.tmp.0123456789abcdef", {"mine"}},
          {".mirask.tmp.fedcba9876543210", {"theirs", nobody}}},
         {{"nodelist.067", list}, {"1_5.067", "Host,5,N\r\n,1,A\r\n"}, {".mirask.tmp.<run>", "theirs"}}},
        {"pkunzip",
         PKUNZIP_BIN,
         {"-o", "<dir>/a.zip", "<dir>"},
         pkunzip_before,
         {{"a.zip", zip}, {"NODEDIFF.074", diff}, {".unpack.tmp.<run>", "theirs"}}},
        {"korven, as it unpacks",
         KORVEN_BIN,
         {"-d"},
         korven_before,
         {{"nodelist.074", last_week.substr(0, last_week.size() - 1) + "\x1A"}, {".unpack.tmp.<run>", "theirs"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::ScratchDir dir;
        put(dir, c.before);
        std::vector<std::string> arguments;
        for (const auto& word : c.arguments) arguments.push_back(harness::with_dir(word, dir.path()));
        auto result = harness::run({c.program, arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        EXPECT_EQ(harness::snapshot(dir.path()), c.after);
    }
}

struct BlockingCase {
    const char* name;
    OwnedFiles before;
    bool sticky;      // the directory, root's, may be added to by anyone, but only owners remove
    bool as_nobody;   // korven runs as nobody; else as root
    std::string err;  // after the banner; <dir> is the directory, <nobody> the other user's name
};

// A file of another user's that stands in korven's way stays, and the
// message names its owner and who may remove it: in a sticky directory the
// operator cannot.
TEST(Owners, AFileOfAnotherUserThatBlocksARunNamesItsOwner) {
    NEED_ROOT();
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to be another user";
    const std::string diff = last_week.substr(0, last_week.find('\n') + 1) + "C3\r\n";
    const OwnedFiles inputs{{"nodelist.067", {last_week}}, {"nodediff.074", {diff}}};
    auto with = [&](const std::string& name, Owned file) {
        OwnedFiles files = inputs;
        files[name] = std::move(file);
        return files;
    };
    const std::string not_opened = harness::announce_074 +
                                   "nodelist.074 not opened!\n  <dir>/.korven.new: another user's file\n"
                                   "  the new nodelist is written there first, then renamed\n";
    const std::string record_not_read =
        "\n.korven.rec not read!\n  <dir>/.korven.rec: another user's file\n"
        "  korven finishes only a record that a run of its own user wrote: run korven as the user it belongs to; "
        "if no run of korven wrote it, delete it\n";
    const BlockingCase cases[] = {
        {"another user's .korven.new in a sticky directory", with(".korven.new", {"root's"}), true, true,
         not_opened + "  it belongs to the user root, and in this directory only root may remove it\n"},
        {"another user's .korven.new", with(".korven.new", {"nobody's", nobody}), false, false,
         not_opened + "  it belongs to the user <nobody>: the suite removes no other user's file; that user may "
                      "remove it, or any user who may write the directory\n"},
        {"another user's record in a sticky directory", with(".korven.rec", {"undo\n"}), true, true,
         record_not_read + "  it belongs to the user root, and in this directory only root may remove it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::ScratchDir dir;
        put(dir, c.before);
        if (c.sticky) ::chmod(dir.path().c_str(), 01777);
        auto result =
            c.as_nobody ? harness::run({"/usr/bin/setpriv", as_nobody(KORVEN_BIN, {}), "/", {{"TAVO", dir.path()}}, ""})
                        : harness::run({KORVEN_BIN, {}, "/", {{"TAVO", dir.path()}}, ""});
        std::string err = harness::with_dir(harness::korven_banner + c.err, dir.path());
        for (auto at = err.find("<nobody>"); at != std::string::npos; at = err.find("<nobody>"))
            err.replace(at, 8, nobody_name());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err), harness::visible(err));
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(harness::snapshot(dir.path()), bytes_of(c.before));
    }
}

// In a sticky directory the mailer's nodediff cannot be deleted by the
// node's user: the new list is in place all the same, the record goes, and
// the nodediff stays, said, so that no later run stops for it. The old
// list is another matter: while it lies there the readers need the record.
TEST(Owners, AnotherUsersNodediffThatCannotBeDeletedHoldsNoRecord) {
    NEED_ROOT();
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to be another user";
    const std::string diff = last_week.substr(0, last_week.find('\n') + 1) + "C4\r\n";
    harness::ScratchDir dir;
    put(dir, {{"nodelist.067", {last_week, nobody}}, {"nodediff.074", {diff}}});
    ::chmod(dir.path().c_str(), 01777);
    auto result = harness::run({"/usr/bin/setpriv", as_nobody(KORVEN_BIN, {}), "/", {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::korven_banner + harness::announce_074 +
                               "  nodediff.074 stays: it belongs to the user root, which this user may not delete "
                               "there; no program takes it for a list, and no run waits for it\n"
                               "done!\n"));
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", last_week}, {"nodediff.074", diff}}));
}

}  // namespace
