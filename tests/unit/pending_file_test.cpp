// The write-then-rename file under every failure and crash: its final name
// names what it named before or the complete new file, never a part of it,
// and what a writer leaves under its hidden name goes with the next one.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/files/pending_file.h"
#include "tests/memory_file_system.h"

namespace {

using files::PendingFile;
using host::Call;
using tests::MemoryFileSystem;
using Listing = std::map<std::string, std::string>;

const std::string old_bytes = "the list that lay there\r\n";
const char* const chunks[] = {"first line\r\n", "second line\r\n", "\x1A"};
const std::string new_bytes = "first line\r\nsecond line\r\n\x1A";

using tests::every_call;

// One writer's whole run: made, written in pieces, finished and put in place
// as list.txt. The status is the first failure.
host::Status write_list(MemoryFileSystem& fs, PendingFile::Naming naming, PendingFile::Unsynced unsynced) {
    PendingFile file(fs, "d/", ".list.new", naming);
    if (host::Status opened = file.open(); !opened) return opened;
    for (const char* chunk : chunks)
        if (host::Status s = file.file().write_all(chunk, std::char_traits<char>::length(chunk)); !s) return s;
    if (host::Status s = file.finish(); !s) return s;
    return file.put_in_place("list.txt", unsynced);
}

struct Way {
    const char* name;
    PendingFile::Naming naming;
    PendingFile::Unsynced unsynced;
    bool old_list;  // whether a list lies under the final name before
};
// A writer that takes its file back when the directory cannot be synced
// does so where its caller has set aside what lay there: the final name is
// free before it.
const Way ways[] = {
    {"fixed, kept", PendingFile::Naming::fixed, PendingFile::Unsynced::keep, true},
    {"unique, kept", PendingFile::Naming::unique, PendingFile::Unsynced::keep, true},
    {"fixed, taken back", PendingFile::Naming::fixed, PendingFile::Unsynced::take_back, false},
    {"unique, taken back", PendingFile::Naming::unique, PendingFile::Unsynced::take_back, false},
};

MemoryFileSystem before(const Way& way) {
    MemoryFileSystem fs;
    fs.add_directory("d");
    if (way.old_list) fs.add_file("d/list.txt", old_bytes);
    return fs;
}

Listing old_state(const Way& way) { return way.old_list ? Listing{{"list.txt", old_bytes}} : Listing{}; }
const Listing new_state{{"list.txt", new_bytes}};

TEST(PendingFile, AFailedCallLeavesTheOldFileOrTheCompleteNewOneAndNothingElse) {
    for (const Way& way : ways) {
        MemoryFileSystem counted = before(way);
        ASSERT_TRUE(write_list(counted, way.naming, way.unsynced));
        ASSERT_EQ(counted.directory("d/"), new_state);
        for (Call call : every_call) {
            for (long at = 1; at <= counted.calls_of(call); ++at) {
                SCOPED_TRACE(std::string(way.name) + ", call " + std::to_string(static_cast<int>(call)) + " #" +
                             std::to_string(at));
                MemoryFileSystem fs = before(way);
                fs.fail(call, at);
                const bool ok = write_list(fs, way.naming, way.unsynced).ok();
                const Listing left = fs.directory("d/");
                if (ok) {
                    EXPECT_EQ(left, new_state);
                } else {
                    // Kept after an unsynced rename, the new file has replaced the old.
                    EXPECT_TRUE(left == old_state(way) || (left == new_state && call == Call::fsync &&
                                                           way.unsynced == PendingFile::Unsynced::keep));
                }
            }
        }
    }
}

// A crash at any call: the next run finds the old file or the complete new
// one under the final name (the bytes were synced before the rename), and
// what the crashed writer left under its hidden name is cleared by the next
// writer's way: a fixed name by the next writer of that name, a unique one
// by remove_abandoned, now that no process claims it.
TEST(PendingFile, ACrashAtAnyCallLeavesTheOldFileOrTheCompleteNewOneAndTheNextWriterClearsTheRest) {
    for (const Way& way : ways) {
        for (long at = 1;; ++at) {
            SCOPED_TRACE(std::string(way.name) + ", crash at call " + std::to_string(at));
            MemoryFileSystem fs = before(way);
            fs.crash_at(at, std::nullopt, false);
            const bool ok = write_list(fs, way.naming, way.unsynced).ok();
            if (!fs.crashed()) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(fs.directory("d/"), new_state);
                break;
            }
            MemoryFileSystem next = fs.after_crash();
            const Listing left = next.directory("d/");
            const auto list = left.find("list.txt");
            ASSERT_TRUE(way.old_list || list == left.end() || list->second == new_bytes);
            if (list != left.end()) {
                EXPECT_TRUE(list->second == old_bytes || list->second == new_bytes);
            }
            if (way.naming == PendingFile::Naming::unique) {
                files::remove_abandoned(next, "d/", ".list.new");
            } else {
                PendingFile successor(next, "d/", ".list.new");
                EXPECT_TRUE(successor.open());
            }
            Listing cleared;
            if (list != left.end()) cleared.insert(*list);
            EXPECT_EQ(next.directory("d/"), cleared);
        }
    }
}

// remove_abandoned takes the leftovers of ended writers only: never a file
// that a running writer claims, never what is no regular file, never
// another stem's.
TEST(PendingFile, RemoveAbandonedTakesOnlyWhatNoRunningWriterClaims) {
    MemoryFileSystem fs;
    fs.add_file("d/.list.new.0123456789abcdef", "ended writer's");
    fs.add_file("d/.list.new.fedcba9876543210", "other process's");
    fs.claim_elsewhere("d/.list.new.fedcba9876543210");
    fs.add_directory("d/.list.new.directory");
    fs.add_file("d/.list.new", "fixed name");
    fs.add_file("d/.other.new.0123456789abcdef", "another stem's");
    PendingFile running(fs, "d/", ".list.new", PendingFile::Naming::unique);
    ASSERT_TRUE(running.open());
    const std::string running_name = running.path().substr(2);

    files::remove_abandoned(fs, "d/", ".list.new");
    Listing left = fs.directory("d/");
    EXPECT_EQ(left.count(".list.new.0123456789abcdef"), 0u);
    for (const std::string& name : {std::string(".list.new.fedcba9876543210"), std::string(".list.new.directory"),
                                    std::string(".list.new"), std::string(".other.new.0123456789abcdef"), running_name})
        EXPECT_EQ(left.count(name), 1u) << name;
}

}  // namespace
