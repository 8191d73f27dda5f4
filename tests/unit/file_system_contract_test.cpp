// What the suite relies on of host::FileSystem, as one table run against
// the host's own file system and against the in-memory one that the unit
// tests put in its place, with the rules of the host the build is for: the
// double is held to what the host does. Failures are compared by their
// kind, and on POSIX by the system's words as well.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "tests/memory_file_system.h"

namespace {

using host::FailureKind;
using tests::MemoryFileSystem;

#ifdef _WIN32
constexpr bool host_is_windows = true;
#else
constexpr bool host_is_windows = false;
#endif

// A directory to try the calls in, on one of the two file systems, and
// whose rules it keeps.
struct Place {
    host::FileSystem& fs;
    std::string dir;  // a prefix that ends in a separator
    std::function<void(const std::string& name)> make_directory;
    // A symbolic link at the name to the target's path; false where the
    // host lets this user make none (Windows without the privilege).
    std::function<bool(const std::string& name, const std::string& target)> make_link;
    bool windows = host_is_windows;
    // Gives the entry to another user; false where that cannot be done here
    // (the host's own file system, unless the tests run as root on POSIX).
    std::function<bool(const std::string& name)> give_away = [](const std::string&) { return false; };

    std::string path(const std::string& name) const { return dir + name; }

    void write(const std::string& name, const std::string& bytes) const {
        auto made = fs.create_exclusive(path(name));
        ASSERT_TRUE(made) << name << ": " << made.status().reason();
        ASSERT_TRUE((*made)->write_all(bytes.data(), bytes.size()));
        ASSERT_TRUE((*made)->close());
    }

    // The file's bytes, read through the file system; nothing when it
    // cannot be opened.
    std::optional<std::string> read(const std::string& name) const {
        auto file = fs.open_for_reading(path(name));
        if (!file) return std::nullopt;
        std::string bytes;
        char buffer[256];
        for (auto n = (*file)->read(buffer, sizeof buffer); n && *n > 0; n = (*file)->read(buffer, sizeof buffer))
            bytes.append(buffer, *n);
        return bytes;
    }

    // Every entry by the name the file system gives it, and whether it is
    // a regular file.
    std::map<std::string, bool> entries() const {
        std::map<std::string, bool> seen;
        EXPECT_TRUE(
            fs.list_directory(dir, [&](std::string_view name, bool regular) { seen[std::string(name)] = regular; }));
        return seen;
    }
};

// The failure expected: its kind, and on POSIX the system's words for the
// error number.
void expect_failure(const Place& at, const host::Status& status, FailureKind kind, int posix_error = 0) {
    ASSERT_FALSE(status.ok()) << "succeeded";
    EXPECT_EQ(status.kind(), kind) << status.reason();
    EXPECT_FALSE(status.reason().empty());
    // The words of a POSIX build's C library; a Windows one has none for some.
    if (!at.windows && !host_is_windows && posix_error != 0) {
        EXPECT_EQ(status.reason(), std::strerror(posix_error));
    }
}

// Windows refuses as denied what POSIX refuses with an error of its own.
FailureKind refused(const Place& at) { return at.windows ? FailureKind::denied : FailureKind::other; }

struct Row {
    const char* name;
    void (*check)(const Place& at);
};

const Row rows[] = {
    {"create_exclusive fails on anything at the name, in a missing directory too",
     [](const Place& at) {
         at.write("a", "first");
         expect_failure(at, at.fs.create_exclusive(at.path("a")).status(), FailureKind::other, EEXIST);
         at.make_directory("sub");
         expect_failure(at, at.fs.create_exclusive(at.path("sub")).status(), FailureKind::other, EEXIST);
         expect_failure(at, at.fs.create_exclusive(at.path("none/a")).status(), FailureKind::other, ENOENT);
         EXPECT_EQ(at.read("a"), "first");
     }},
    {"rename replaces a file there, and fails on a missing file, a missing directory or a directory",
     [](const Place& at) {
         at.write("a", "old");
         at.write("b", "new");
         ASSERT_TRUE(at.fs.rename_file(at.path("b"), at.path("a")));
         EXPECT_EQ(at.entries(), (std::map<std::string, bool>{{"a", true}}));
         EXPECT_EQ(at.read("a"), "new");
         expect_failure(at, at.fs.rename_file(at.path("b"), at.path("c")), FailureKind::other, ENOENT);
         expect_failure(at, at.fs.rename_file(at.path("a"), at.path("none/a")), FailureKind::other, ENOENT);
         at.make_directory("sub");
         expect_failure(at, at.fs.rename_file(at.path("a"), at.path("sub")), refused(at), EISDIR);
         EXPECT_EQ(at.read("a"), "new");
     }},
    {"remove_file takes a file and fails on a missing one or a directory",
     [](const Place& at) {
         at.write("a", "x");
         ASSERT_TRUE(at.fs.remove_file(at.path("a")));
         expect_failure(at, at.fs.remove_file(at.path("a")), FailureKind::other, ENOENT);
         at.make_directory("sub");
         expect_failure(at, at.fs.remove_file(at.path("sub")), refused(at), EISDIR);
         EXPECT_EQ(at.entries(), (std::map<std::string, bool>{{"sub", false}}));
     }},
    {"listing gives each entry once, in the case it was made, and fails where no directory is",
     [](const Place& at) {
         at.write("NODELIST.067", "");
         at.write("nodediff.074", "");
         at.make_directory("Sub");
         EXPECT_EQ(at.entries(),
                   (std::map<std::string, bool>{{"NODELIST.067", true}, {"nodediff.074", true}, {"Sub", false}}));
         const auto none = [](std::string_view, bool) {};
         expect_failure(at, at.fs.list_directory(at.path("none/"), none), FailureKind::other, ENOENT);
         expect_failure(at, at.fs.list_directory(at.path("nodediff.074/"), none), FailureKind::other, ENOTDIR);
     }},
    {"opening for reading fails on a missing file and on a directory",
     [](const Place& at) {
         at.make_directory("sub");
         for (const char* name : {"none", "sub"}) {
             SCOPED_TRACE(name);
             const bool missing = std::string(name) == "none";
             expect_failure(at, at.fs.open_for_reading(at.path(name)).status(),
                            missing ? FailureKind::other : refused(at), missing ? ENOENT : EISDIR);
         }
         auto sub = at.fs.is_directory(at.path("sub"));
         auto none = at.fs.is_directory(at.path("none"));
         ASSERT_TRUE(sub && none);
         EXPECT_TRUE(*sub);
         EXPECT_FALSE(*none);
     }},
    {"a link is read through by no open, whatever it leads to; listed as what it leads to",
     [](const Place& at) {
         at.write("a", "secret");
         at.make_directory("sub");
         if (!at.make_link("to-file", at.path("a")) || !at.make_link("to-dir", at.path("sub")) ||
             !at.make_link("dangling", at.path("none")))
             return;
         for (const char* name : {"to-file", "to-dir", "dangling"}) {
             SCOPED_TRACE(name);
             expect_failure(at, at.fs.open_for_reading(at.path(name)).status(), FailureKind::link);
         }
         EXPECT_EQ(at.entries(),
                   (std::map<std::string, bool>{
                       {"a", true}, {"sub", false}, {"to-file", true}, {"to-dir", false}, {"dangling", false}}));
         EXPECT_EQ(at.read("a"), "secret");
     }},
    {"a lock file stays while a handle holds it open, and goes with remove_unheld once none does",
     [](const Place& at) {
         auto lock = at.fs.create_lock_file(at.path(".lock"));
         ASSERT_TRUE(lock) << lock.status().reason();
         expect_failure(at, at.fs.create_lock_file(at.path(".lock")).status(), FailureKind::other, EEXIST);
         ASSERT_TRUE((*lock)->write_all("me", 2));
         auto held = at.fs.remove_unheld(at.path(".lock"));
         ASSERT_TRUE(held) << held.status().reason();
         EXPECT_FALSE(*held);
         // Its holder is read from it on POSIX; Windows lets nobody read a
         // file that a handle has open for writing.
         if (at.windows) {
             expect_failure(at, at.fs.open_for_reading(at.path(".lock")).status(), FailureKind::held);
         } else {
             EXPECT_EQ(at.read(".lock"), "me");
         }
         EXPECT_TRUE((*lock)->close());
         auto let_go = at.fs.remove_unheld(at.path(".lock"));
         ASSERT_TRUE(let_go) << let_go.status().reason();
         EXPECT_TRUE(*let_go);
         EXPECT_TRUE(at.entries().empty());
         EXPECT_FALSE(at.fs.remove_unheld(at.path(".lock")));
     }},
    {"a claimed file outlives remove_abandoned and can be renamed; once let go it is removed",
     [](const Place& at) {
         auto made = at.fs.create_exclusive(at.path(".t.1"));
         ASSERT_TRUE(made);
         auto claim = at.fs.claim_file(at.path(".t.1"), **made);
         ASSERT_TRUE(claim) << claim.status().reason();
         ASSERT_TRUE((*made)->write_all("bytes", 5));
         ASSERT_TRUE((*made)->close());
         const FailureKind held = at.windows ? FailureKind::held : FailureKind::other;
         expect_failure(at, at.fs.remove_abandoned(at.path(".t.1")), held, EWOULDBLOCK);
         ASSERT_TRUE(at.fs.rename_file(at.path(".t.1"), at.path(".t.2")));
         expect_failure(at, at.fs.remove_abandoned(at.path(".t.2")), held, EWOULDBLOCK);
         EXPECT_TRUE((*claim)->close());
         EXPECT_TRUE(at.fs.remove_abandoned(at.path(".t.2")));
         EXPECT_TRUE(at.entries().empty());
         expect_failure(at, at.fs.remove_abandoned(at.path(".t.2")), FailureKind::other, ENOENT);
     }},
    {"remove_abandoned of a file no claim holds: POSIX takes it while its writer has it open, Windows not",
     [](const Place& at) {
         auto made = at.fs.create_exclusive(at.path(".t.1"));
         ASSERT_TRUE(made);
         host::Status removed = at.fs.remove_abandoned(at.path(".t.1"));
         if (at.windows) {
             expect_failure(at, removed, FailureKind::held);
             ASSERT_TRUE((*made)->close());
             EXPECT_TRUE(at.fs.remove_abandoned(at.path(".t.1")));
         } else {
             EXPECT_TRUE(removed) << removed.reason();
         }
         EXPECT_TRUE(at.entries().empty());
     }},
    {"a file open for reading: POSIX removes, renames and replaces it, Windows none of them",
     [](const Place& at) {
         at.write("a", "read");
         at.write("b", "other");
         auto reader = at.fs.open_for_reading(at.path("a"));
         ASSERT_TRUE(reader);
         host::Status over = at.fs.rename_file(at.path("b"), at.path("a"));
         host::Status renamed = at.fs.rename_file(at.path("a"), at.path("c"));
         host::Status removed = at.fs.remove_file(at.path(at.windows ? "a" : "c"));
         if (at.windows) {
             expect_failure(at, over, FailureKind::denied);
             expect_failure(at, renamed, FailureKind::held);
             expect_failure(at, removed, FailureKind::held);
             EXPECT_EQ(at.entries(), (std::map<std::string, bool>{{"a", true}, {"b", true}}));
         } else {
             EXPECT_TRUE(over && renamed && removed);
             EXPECT_TRUE(at.entries().empty());
         }
         char bytes[8];
         auto n = (*reader)->read(bytes, sizeof bytes);
         ASSERT_TRUE(n);
         EXPECT_EQ(std::string(bytes, *n), "read");  // the file opened, whatever happened to its name
     }},
    {"a name in another case: one file on Windows, another name on POSIX",
     [](const Place& at) {
         at.write("nodelist.067", "list");
         EXPECT_EQ(at.read("NODELIST.067"), at.windows ? std::optional<std::string>("list") : std::nullopt);
         auto made = at.fs.create_exclusive(at.path("NodeList.067"));
         EXPECT_EQ(made.ok(), !at.windows);
         if (made) {
             ASSERT_TRUE((*made)->close());
             EXPECT_EQ(at.entries().size(), 2u);
             return;
         }
         // Renamed to a name of another case, or over another file's name
         // of another case: one entry answers, with the file renamed. Its
         // case is left unasked: NTFS gives the one asked for, wine keeps
         // the one there, and the suite relies on neither.
         ASSERT_TRUE(at.fs.rename_file(at.path("NODELIST.067"), at.path("NodeList.067")));
         EXPECT_EQ(at.entries().size(), 1u);
         EXPECT_EQ(at.read("nodelist.067"), "list");
         at.write("new", "new list");
         ASSERT_TRUE(at.fs.rename_file(at.path("new"), at.path("NODELIST.067")));
         EXPECT_EQ(at.entries().size(), 1u);
         EXPECT_EQ(at.read("nodelist.067"), "new list");
         ASSERT_TRUE(at.fs.remove_file(at.path("Nodelist.067")));
         EXPECT_TRUE(at.entries().empty());
     }},
    {"a directory is held by one handle at a time; a missing one by none",
     [](const Place& at) {
         host::FilePtr first, second;
         EXPECT_EQ(at.fs.lock_directory(at.dir, ".korven-lock", first), host::LockResult::held);
         EXPECT_EQ(at.fs.lock_directory(at.dir, ".korven-lock", second), host::LockResult::busy);
         first.reset();
         EXPECT_EQ(at.fs.lock_directory(at.dir, ".korven-lock", second), host::LockResult::held);
         second.reset();
         EXPECT_EQ(at.fs.lock_directory(at.path("none/"), ".korven-lock", first), host::LockResult::unavailable);
     }},
    {"another user's file: POSIX tells whose and leaves it to its owner; Windows has every file the user's",
     [](const Place& at) {
         at.write("mine", "1");
         at.write("theirs", "2");
         at.write(".t.theirs", "3");
         auto mine = at.fs.owner_of(at.path("mine"));
         ASSERT_TRUE(mine);
         EXPECT_TRUE(*mine == at.fs.this_user());
         EXPECT_TRUE(at.fs.owner_of(at.dir));
         if (!at.windows) expect_failure(at, at.fs.owner_of(at.path("none")).status(), FailureKind::other, ENOENT);
         if (!at.give_away("theirs") || !at.give_away(".t.theirs")) return;
         auto theirs = at.fs.owner_of(at.path("theirs"));
         ASSERT_TRUE(theirs);
         EXPECT_EQ(*theirs == at.fs.this_user(), at.windows);
         host::Status removed = at.fs.remove_own_file(at.path("theirs"));
         host::Status abandoned = at.fs.remove_abandoned(at.path(".t.theirs"));
         if (at.windows) {
             EXPECT_TRUE(removed);
             EXPECT_TRUE(abandoned);
         } else {
             expect_failure(at, removed, FailureKind::another_users);
             expect_failure(at, abandoned, FailureKind::another_users);
             EXPECT_EQ(at.read("theirs"), "2");
             EXPECT_EQ(at.read(".t.theirs"), "3");
         }
         EXPECT_TRUE(at.fs.remove_own_file(at.path("mine")));
         EXPECT_EQ(at.read("mine"), std::nullopt);
     }},
    {"syncing a directory: Windows has nothing to do, POSIX needs the directory",
     [](const Place& at) {
         EXPECT_TRUE(at.fs.sync_directory(at.dir));
         host::Status missing = at.fs.sync_directory(at.path("none/"));
         if (at.windows) {
             EXPECT_TRUE(missing);
         } else {
             expect_failure(at, missing, FailureKind::other, ENOENT);
         }
     }},
};

namespace stdfs = std::filesystem;

TEST(FileSystemContract, TheHostKeepsEveryRow) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const stdfs::path scratch =
            stdfs::temp_directory_path() / ("suite-contract-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(stdfs::create_directory(scratch));
        {
            Place at{host::real_host(), scratch.string() + "/",
                     [&](const std::string& name) { stdfs::create_directory(scratch / name); },
                     [&](const std::string& name, const std::string& target) {
                         std::error_code failed;
                         stdfs::create_symlink(target, scratch / name, failed);
                         return !failed;
                     }};
#ifndef _WIN32
            // As root, to nobody.
            at.give_away = [&](const std::string& name) {
                return ::geteuid() == 0 && ::lchown((scratch / name).c_str(), 65534, 65534) == 0;
            };
#endif
            row.check(at);
        }
        std::error_code ignored;
        stdfs::remove_all(scratch, ignored);
    }
}

// Both modes on every host: each is held to the rows that its own host
// keeps where the table runs on it (Windows under wine).
TEST(FileSystemContract, TheMemoryFileSystemKeepsEveryRowAsItsHostDoes) {
    for (MemoryFileSystem::Host host : {MemoryFileSystem::Host::posix, MemoryFileSystem::Host::windows}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(host == MemoryFileSystem::Host::windows ? "Windows: " : "POSIX: ") + row.name);
            MemoryFileSystem memory(host);
            memory.add_directory("d");
            Place at{memory, "d/", [&](const std::string& name) { memory.add_directory("d/" + name); },
                     [&](const std::string& name, const std::string& target) {
                         memory.add_link("d/" + name, target);
                         return true;
                     },
                     memory.windows()};
            at.give_away = [&](const std::string& name) {
                memory.mark_foreign("d/" + name);
                return true;
            };
            row.check(at);
        }
    }
}

}  // namespace
