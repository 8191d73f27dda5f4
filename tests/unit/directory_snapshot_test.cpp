// korven's one listing of the directory: lookups between two changes are
// answered from it, and every call that can change a name, start a program
// or wait lists again.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "korven/directory_snapshot.h"
#include "tests/memory_file_system.h"

namespace {

using tests::MemoryFileSystem;

// A failed listing marks the test as failed but still returns, with whatever names came. Each name
// is copied into the set, so nothing depends on the view after the callback.
std::set<std::string> names_in(host::Host& host) {
    std::set<std::string> names;
    EXPECT_TRUE(host.list_directory("d/", [&](std::string_view name, bool) { names.emplace(name); }));
    return names;
}

TEST(DirectorySnapshot, ListsOnceUntilANameMayHaveChanged) {
    struct Case {
        const char* call;
        // The calls sit in void lambdas because ASSERT returns from the function it stands in; a
        // failed one leaves the lambda, and the checks after it still run.
        std::function<void(host::Host&)> make;
    };
    const Case cases[] = {
        {"create_exclusive", [](host::Host& h) { ASSERT_TRUE(h.create_exclusive("d/new").ok()); }},
        {"rename_file", [](host::Host& h) { ASSERT_TRUE(h.rename_file("d/a", "d/b")); }},
        {"remove_file", [](host::Host& h) { ASSERT_TRUE(h.remove_file("d/a")); }},
        {"remove_own_file", [](host::Host& h) { ASSERT_TRUE(h.remove_own_file("d/a")); }},
        {"remove_abandoned", [](host::Host& h) { ASSERT_TRUE(h.remove_abandoned("d/a")); }},
        {"create_lock_file", [](host::Host& h) { ASSERT_TRUE(h.create_lock_file("d/lock").ok()); }},
        {"run_and_wait", [](host::Host& h) { h.run_and_wait("unpacker", {"unpacker"}); }},
        {"sleep_for", [](host::Host& h) { h.sleep_for(std::chrono::milliseconds(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A new file system for each case, since several of the calls remove or rename d/a.
        MemoryFileSystem fs;
        fs.add_file("d/a", "a");
        korven::SnapshotHost snapshot(fs);
        EXPECT_EQ(names_in(snapshot), (std::set<std::string>{"a"}));
        const long listed = fs.calls_of(host::Call::list);
        // Another program's file, unseen until korven's next change.
        fs.add_file("d/other", "o");
        EXPECT_EQ(names_in(snapshot), (std::set<std::string>{"a"}));
        EXPECT_EQ(fs.calls_of(host::Call::list), listed);
        c.make(snapshot);
        EXPECT_EQ(names_in(snapshot), names_in(fs));
        // One listing is the snapshot's own, the other is made by names_in(fs) directly on the
        // file system: with 1 before the change, 3 after it. A count of listed + 1 would mean the
        // snapshot had answered from its old list.
        EXPECT_EQ(fs.calls_of(host::Call::list), listed + 2);
    }
}

TEST(DirectorySnapshot, AFailedListingIsNotKept) {
    MemoryFileSystem fs;
    fs.add_file("d/a", "a");
    // Only the first listing fails, so the second lookup succeeds only if the snapshot asks the
    // file system again.
    fs.fail(host::Call::list, 1);
    korven::SnapshotHost snapshot(fs);
    EXPECT_FALSE(snapshot.list_directory("d/", [](std::string_view, bool) {}));
    EXPECT_EQ(names_in(snapshot), (std::set<std::string>{"a"}));
}

}  // namespace
