// The in-memory file system's own logic, where the unit tests of the suite's
// steps rely on it: what each kind of entry does to the opening calls, the
// claims and locks, the planned faults and the crash.
#include <gtest/gtest.h>

#include "tests/memory_file_system.h"

namespace {

using host::Call;
using tests::MemoryFileSystem;

// A directory with one entry of every kind.
MemoryFileSystem every_kind() {
    MemoryFileSystem fs;
    fs.add_file("d/file", "bytes");
    fs.add_directory("d/dir");
    fs.add_special("d/fifo");
    fs.add_link("d/to-file", "d/file");
    fs.add_link("d/to-dir", "d/dir");
    fs.add_link("d/dangling", "d/none");
    return fs;
}

TEST(MemoryFileSystem, EachKindOfEntryMeetsTheOpeningCallsAsOnPosix) {
    struct Case {
        const char* name;
        const char* read;  // the reason open_for_reading fails with, "" when it opens
        bool regular;      // as list_directory reports it
    };
    const std::string link = host::link_failure().reason();
    const Case cases[] = {
        {"file", "", true},
        {"dir", "Is a directory", false},
        {"fifo", "not a regular file", false},
        {"to-file", link.c_str(), true},
        {"to-dir", link.c_str(), false},
        {"dangling", link.c_str(), false},
        {"none", "No such file or directory", false},
    };
    MemoryFileSystem fs = every_kind();
    std::map<std::string, bool> listed;
    ASSERT_TRUE(
        fs.list_directory("d/", [&](std::string_view name, bool regular) { listed[std::string(name)] = regular; }));
    EXPECT_EQ(listed.size(), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("d/") + c.name;
        auto read = fs.open_for_reading(path);
        EXPECT_EQ(read.status().reason(), c.read);
        if (std::string(c.name) != "none") {
            EXPECT_EQ(listed.at(c.name), c.regular);
        }
        // Anything at all at the path keeps a new file from being made there.
        auto created = fs.create_exclusive(path);
        EXPECT_EQ(created.ok(), std::string(c.name) == "none");
    }
}

TEST(MemoryFileSystem, AClaimedFileOutlivesRemoveAbandonedUntilTheClaimIsClosed) {
    MemoryFileSystem fs;
    auto created = fs.create_exclusive("t.1");
    ASSERT_TRUE(created);
    auto claim = fs.claim_file("t.1", **created);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(fs.claim_file("t.1", **created));  // one claim at a time
    EXPECT_FALSE(fs.remove_abandoned("t.1"));
    ASSERT_TRUE(fs.rename_file("t.1", "t.2"));  // the claim goes with the file
    EXPECT_FALSE(fs.remove_abandoned("t.2"));
    EXPECT_TRUE((*claim)->close());
    EXPECT_TRUE(fs.remove_abandoned("t.2"));
    EXPECT_FALSE(fs.kind_of("t.2"));

    fs.add_file("other", "x");
    fs.claim_elsewhere("other");
    EXPECT_FALSE(fs.remove_abandoned("other"));
    EXPECT_TRUE(fs.remove_file("other"));  // a claim holds off only remove_abandoned
}

TEST(MemoryFileSystem, ADirectoryIsHeldByOneHandleAtATime) {
    MemoryFileSystem fs;
    fs.add_directory("d");
    host::FilePtr first, second;
    EXPECT_EQ(fs.lock_directory("d/", ".lock", first), host::LockResult::held);
    EXPECT_EQ(fs.lock_directory("d/", ".lock", second), host::LockResult::busy);
    first.reset();
    EXPECT_EQ(fs.lock_directory("d/", ".lock", second), host::LockResult::held);
    EXPECT_EQ(fs.lock_directory("none/", ".lock", first), host::LockResult::unavailable);
    fs.add_directory("e");
    fs.lock_elsewhere("e/");
    EXPECT_EQ(fs.lock_directory("e/", ".lock", first), host::LockResult::busy);
}

TEST(MemoryFileSystem, RenameReplacesTheFileThereAndKeepsTheNamesCase) {
    MemoryFileSystem fs;
    fs.add_file("NODELIST.067", "old");
    fs.add_file(".new", "new");
    ASSERT_TRUE(fs.rename_file(".new", "NODELIST.067"));
    EXPECT_EQ(fs.directory(""), (std::map<std::string, std::string>{{"NODELIST.067", "new"}}));
    EXPECT_FALSE(fs.contents("nodelist.067"));
}

TEST(MemoryFileSystem, APlannedFaultStrikesItsCallOnItsNamesOnly) {
    MemoryFileSystem fs;
    fs.add_file("a", "1");
    fs.add_file("b", "2");
    fs.fail(Call::open, 2, {"b"}, host::FailureKind::denied, "Permission denied");
    EXPECT_TRUE(fs.open_for_reading("b"));
    EXPECT_TRUE(fs.open_for_reading("a"));  // not counted: another name
    auto failed = fs.open_for_reading("b");
    EXPECT_EQ(failed.status().kind(), host::FailureKind::denied);
    EXPECT_EQ(failed.status().reason(), "Permission denied");
    EXPECT_TRUE(fs.open_for_reading("b"));

    fs.fail(Call::write, 0);
    auto file = fs.create_exclusive("c");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)->write_all("x", 1).reason(), "No space left on device");
    EXPECT_FALSE((*file)->write_all("x", 1));
    EXPECT_EQ(fs.contents("c"), "");
}

// A crash keeps what was synced, changes nothing after it, and gives the
// next run the bytes that reached the disk.
TEST(MemoryFileSystem, ACrashFreezesTheStateAndLosesWhatWasNotSynced) {
    MemoryFileSystem fs;
    auto file = fs.create_exclusive("f");
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->write_all("synced", 6));
    ASSERT_TRUE((*file)->sync());
    ASSERT_TRUE((*file)->write_all(" not", 4));
    fs.crash_at(2);
    EXPECT_TRUE(fs.rename_file("f", "g"));
    EXPECT_THROW((void)fs.remove_file("g"), MemoryFileSystem::Crashed);
    EXPECT_TRUE(fs.crashed());
    EXPECT_FALSE(fs.remove_file("g"));
    EXPECT_FALSE(fs.create_exclusive("h"));
    EXPECT_FALSE((*file)->write_all("x", 1));
    EXPECT_EQ(fs.directory(""), (std::map<std::string, std::string>{{"g", "synced not"}}));
    // The names as the calls left them, the bytes as synced.
    MemoryFileSystem next = fs.after_crash(fs.unsynced_changes());
    EXPECT_EQ(next.directory(""), (std::map<std::string, std::string>{{"g", "synced"}}));
    EXPECT_FALSE(next.crashed());
    EXPECT_TRUE(next.remove_file("g"));
}

// A name change reaches the disk with the sync of its directory; before it
// a crash loses it: all of them, the later ones, or any choice, as asked.
TEST(MemoryFileSystem, ACrashLosesTheNameChangesOfADirectoryNotYetSynced) {
    using Listing = std::map<std::string, std::string>;
    MemoryFileSystem fs;
    fs.add_file("d/old", "old");
    fs.add_file("d/gone", "gone");
    fs.add_file("e/other", "other");
    auto made = fs.create_exclusive("d/new");
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)->write_all("new", 3));
    ASSERT_TRUE((*made)->sync());
    ASSERT_TRUE(fs.rename_file("d/new", "d/old"));
    ASSERT_TRUE(fs.remove_file("d/gone"));
    ASSERT_TRUE(fs.remove_file("e/other"));
    ASSERT_EQ(fs.unsynced_changes(), 4);
    const Listing before{{"old", "old"}, {"gone", "gone"}};
    EXPECT_EQ(fs.after_crash().directory("d/"), before);
    EXPECT_EQ(fs.after_crash(1).directory("d/"), (Listing{{"old", "old"}, {"gone", "gone"}, {"new", "new"}}));
    EXPECT_EQ(fs.after_crash(2).directory("d/"), (Listing{{"old", "new"}, {"gone", "gone"}}));
    EXPECT_EQ(fs.after_crash(4).directory("d/"), (Listing{{"old", "new"}}));
    EXPECT_EQ(fs.after_crash(4).directory("e/"), Listing{});
    // A later change on disk before an earlier one: the removal, not the rename.
    EXPECT_EQ(fs.after_crash({false, false, true}).directory("d/"), (Listing{{"old", "old"}}));

    // The next process on the same disk: what the last one changed is
    // there, and still lost in a crash until a sync.
    MemoryFileSystem next(fs);
    EXPECT_EQ(next.directory("d/"), (Listing{{"old", "new"}}));
    EXPECT_EQ(next.after_crash().directory("d/"), before);
    ASSERT_TRUE(next.sync_directory("d/"));
    EXPECT_EQ(next.unsynced_changes(), 1);  // e/'s removal
    EXPECT_EQ(next.after_crash().directory("d/"), (Listing{{"old", "new"}}));
    EXPECT_EQ(next.after_crash().directory("e/"), (Listing{{"other", "other"}}));

    // Windows writes a rename through, with every change made before it;
    // the directory's sync does nothing.
    MemoryFileSystem windows(MemoryFileSystem::Host::windows);
    windows.add_file("d/old", "old");
    windows.add_file("d/gone", "gone");
    ASSERT_TRUE(windows.remove_file("d/gone"));
    ASSERT_TRUE(windows.rename_file("d/old", "d/new"));
    EXPECT_EQ(windows.unsynced_changes(), 0);
    ASSERT_TRUE(windows.remove_file("d/new"));
    ASSERT_TRUE(windows.sync_directory("d/"));
    EXPECT_EQ(windows.unsynced_changes(), 1);
    EXPECT_EQ(windows.after_crash().directory("d/"), (Listing{{"new", "old"}}));
}

TEST(MemoryFileSystem, ACrashOfOneKindCountsThatKindFromItsPlanOn) {
    MemoryFileSystem fs;
    fs.add_file("a", "");
    ASSERT_TRUE(fs.rename_file("a", "b"));
    fs.crash_at(2, Call::rename, false);
    ASSERT_TRUE(fs.open_for_reading("b"));
    ASSERT_TRUE(fs.rename_file("b", "c"));
    EXPECT_FALSE(fs.rename_file("c", "d"));
    EXPECT_TRUE(fs.crashed());
    EXPECT_EQ(fs.directory("").count("c"), 1u);
}

}  // namespace
