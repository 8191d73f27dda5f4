// The fault-injecting file system: which call of a plan fails, with what,
// and what it counts and logs, over the host's own file system.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fault_file_system.h"

namespace fs = std::filesystem;

namespace {

using Plan = std::map<std::string, std::string>;

// The random number keeps runs at the same time out of each other's directory. Removal uses the
// error_code overload because an exception leaving a destructor would end the program.
struct ScratchDir {
    std::string path = (fs::temp_directory_path() / ("suite-fault-" + std::to_string(std::random_device{}()))).string();
    ScratchDir() { fs::create_directory(path); }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string prefix() const { return path + "/"; }
};

// The first step that failed, and its failure; "" when none did.
struct Outcome {
    // Compared as text with the expected step, so the names given in run_steps and those in the
    // table must match exactly.
    std::string step;
    host::Status failure;
};

// Every kind of call, on the files a, b and c: the step names say which.
Outcome run_steps(host::FileSystem& files, const std::string& dir) {
    // Every step returns at its first failure, so the step reported is the call that was struck
    // and no later call is made. The order of the steps fixes the number of each call within its
    // kind: adding, removing or moving one shifts the FAULT_AT values in the table and the counts
    // and log expected further down.
    auto failed = [](const char* step, const host::Status& failure) { return Outcome{step, failure}; };
    auto created = files.create_exclusive(dir + "a");
    if (!created) return failed("create a", created.status());
    host::FilePtr a = std::move(*created);
    if (host::Status s = a->write_all("bytes", 5); !s) return failed("write a", s);
    if (host::Status s = a->sync(); !s) return failed("sync a", s);
    if (host::Status s = a->close(); !s) return failed("close a", s);
    if (host::Status s = files.rename_file(dir + "a", dir + "b"); !s) return failed("rename a b", s);
    if (host::Status s = files.sync_directory(dir); !s) return failed("sync directory", s);
    if (host::Status s = files.list_directory(dir, [](std::string_view, bool) {}); !s) return failed("list", s);
    if (auto is = files.is_directory(dir); !is) return failed("is directory", is.status());
    auto opened = files.open_for_reading(dir + "b");
    if (!opened) return failed("open b", opened.status());
    host::FilePtr b = std::move(*opened);
    // Larger than the 5 bytes written to the file; the steps look only at whether a read fails,
    // not at what it brings.
    char buffer[8];
    if (auto n = b->read(buffer, sizeof buffer); !n) return failed("read b", n.status());
    if (auto n = b->read_at(buffer, sizeof buffer, 1); !n) return failed("read b at 1", n.status());
    if (auto n = b->size(); !n) return failed("size b", n.status());
    if (host::Status s = b->rewind(); !s) return failed("rewind b", s);
    if (host::Status s = b->close(); !s) return failed("close b", s);
    auto made = files.create_exclusive(dir + "c");
    if (!made) return failed("create c", made.status());
    if (host::Status s = (*made)->close(); !s) return failed("close c", s);
    if (host::Status s = files.remove_file(dir + "b"); !s) return failed("remove b", s);
    if (host::Status s = files.remove_file(dir + "c"); !s) return failed("remove c", s);
    // Counted as an open, the fourth after create a, open b and create c.
    if (auto out = files.standard_output(); !out) return failed("standard output", out.status());
    return {};
}

Outcome run_planned(const Plan& plan, const std::string& dir) {
    // The pointer returned points into the plan's own string, so the plan must outlive its use. A
    // name the plan lacks gives null, which stands for a setting that is not there.
    host::FaultPlan faults([&](const char* name) -> const char* {
        auto it = plan.find(name);
        return it == plan.end() ? nullptr : it->second.c_str();
    });
    // Declared after faults, so it is destroyed first and the wrapper does not outlast the plan it
    // was given.
    auto files = host::fault_injecting_host(host::real_host(), faults);
    return run_steps(*files, dir);
}

TEST(FaultFileSystem, FailsThePlannedCallOfEachKind) {
    using host::Call;
    // The failure is the host's for the call struck: its usual one, or the
    // error the plan names (see PlannedFailuresSpeakAsTheSystemDoes).
    struct Row {
        Plan plan;
        std::string failed;  // the step, "" for none
        Call call = Call::open;
        // 0 leaves the choice of error to the call's usual failure; a row sets it only when its
        // plan has FAULT_ERRNO.
        int error = 0;
    };
    // FAULT_AT counts from 1 among the calls that match: with the name c, the third open is the
    // first match and fails at 1. At 0 every match is struck, so "x,b" lets a be created and stops
    // at the open of b. A rename matches by its new name as well, as the row with b shows.
    const Row rows[] = {
        {{{"FAULT_CALL", "open"}, {"FAULT_AT", "1"}}, "create a"},
        {{{"FAULT_CALL", "open"}, {"FAULT_AT", "2"}}, "open b"},
        {{{"FAULT_CALL", "open"}, {"FAULT_AT", "1"}, {"FAULT_NAME", "c"}}, "create c"},
        {{{"FAULT_CALL", "open"}, {"FAULT_AT", "0"}, {"FAULT_NAME", "x,b"}}, "open b"},
        {{{"FAULT_CALL", "read"}, {"FAULT_AT", "1"}}, "read b", Call::read},
        {{{"FAULT_CALL", "read"}, {"FAULT_AT", "2"}}, "read b at 1", Call::read},
        {{{"FAULT_CALL", "write"}, {"FAULT_AT", "1"}}, "write a", Call::write},
        {{{"FAULT_CALL", "fsync"}, {"FAULT_AT", "1"}}, "sync a", Call::fsync},
        {{{"FAULT_CALL", "fsync"}, {"FAULT_AT", "2"}}, "sync directory", Call::fsync},
        {{{"FAULT_CALL", "close"}, {"FAULT_AT", "2"}}, "close b", Call::close},
        {{{"FAULT_CALL", "rename"}, {"FAULT_AT", "1"}, {"FAULT_NAME", "b"}}, "rename a b", Call::rename},
        {{{"FAULT_CALL", "list"}, {"FAULT_AT", "1"}}, "list", Call::list},
        {{{"FAULT_CALL", "stat"}, {"FAULT_AT", "1"}}, "is directory", Call::stat},
        {{{"FAULT_CALL", "stat"}, {"FAULT_AT", "2"}}, "size b", Call::stat},
        {{{"FAULT_CALL", "seek"}, {"FAULT_AT", "1"}}, "rewind b", Call::seek},
        {{{"FAULT_CALL", "open"}, {"FAULT_AT", "4"}}, "standard output"},
        {{{"FAULT_CALL", "unlink"}, {"FAULT_AT", "2"}}, "remove c", Call::unlink},
        {{{"FAULT_CALL", "unlink"}, {"FAULT_AT", "1"}, {"FAULT_NAME", "b"}, {"FAULT_ERRNO", "13"}},
         "remove b",
         Call::unlink,
         EACCES},
        // The second fault, on its own count.
        {{{"FAULT_CALL", "open"}, {"FAULT_AT", "9"}, {"FAULT_CALL_2", "unlink"}, {"FAULT_AT_2", "1"}},
         "remove b",
         Call::unlink},
        // A call on an open file takes no path: a fault that names files never strikes it.
        {{{"FAULT_CALL", "read"}, {"FAULT_AT", "0"}, {"FAULT_NAME", "b"}}, ""},
        {{{"FAULT_CALL", "stat"}, {"FAULT_AT", "2"}, {"FAULT_NAME", "b"}}, ""},
        {{{"FAULT_CALL", "list"}, {"FAULT_AT", "2"}}, ""},
        {{}, ""},
    };
    for (const auto& r : rows) {
        std::string plan;
        for (const auto& [name, value] : r.plan) plan += name + "=" + value + " ";
        SCOPED_TRACE(plan);
        // A run that is stopped leaves its files behind, and in a shared directory the next row's
        // create_exclusive would then fail on them.
        ScratchDir dir;
        Outcome outcome = run_planned(r.plan, dir.prefix());
        EXPECT_EQ(outcome.step, r.failed);
        if (!r.failed.empty()) {
            // The expected failure comes from the same function for the row's call and error, so
            // the table holds no system wording, which differs between hosts.
            const host::Status planned = host::planned_failure(r.call, r.error);
            EXPECT_EQ(outcome.failure.reason(), planned.reason());
            EXPECT_EQ(outcome.failure.kind(), planned.kind());
        }
    }
}

// A claimed file is left by remove_abandoned, and can still be renamed,
// until the claim is closed; the same through the wrapper, which has its
// base claim the base's own file.
TEST(FaultFileSystem, AClaimHoldsTheFileOnTheHostAndThroughTheWrapper) {
    host::FaultPlan no_faults([](const char*) -> const char* { return nullptr; });
    auto wrapped = host::fault_injecting_host(host::real_host(), no_faults);
    for (host::FileSystem* files : {&host::real_host(), wrapped.get()}) {
        ScratchDir dir;
        auto created = files->create_exclusive(dir.prefix() + "a");
        ASSERT_TRUE(created) << created.status().reason();
        auto claim = files->claim_file(dir.prefix() + "a", **created);
        ASSERT_TRUE(claim) << claim.status().reason();
        // Closes the writer's handle while the claim stays open, so that from here on the claim
        // alone keeps the file.
        EXPECT_TRUE((*created)->close());
        EXPECT_FALSE(files->remove_abandoned(dir.prefix() + "a"));
        EXPECT_TRUE(files->rename_file(dir.prefix() + "a", dir.prefix() + "b"));
        // Tried again under the new name: the claim belongs to the file and not to the name it was
        // made with.
        EXPECT_FALSE(files->remove_abandoned(dir.prefix() + "b"));
        EXPECT_TRUE(fs::exists(dir.prefix() + "b"));
        EXPECT_TRUE((*claim)->close());
        EXPECT_TRUE(files->remove_abandoned(dir.prefix() + "b"));
        EXPECT_FALSE(fs::exists(dir.prefix() + "b"));
    }
}

// A failed close closes all the same: the file can be removed, and a second
// close does nothing.
TEST(FaultFileSystem, AStruckCloseStillCloses) {
    ScratchDir dir;
    // FAULT_AT 0 strikes every close that reaches the plan. The second close below can succeed
    // only because the file is already closed and the call is not struck again.
    host::FaultPlan faults([](const char* name) -> const char* {
        return std::string(name) == "FAULT_CALL" ? "close" : std::string(name) == "FAULT_AT" ? "0" : nullptr;
    });
    auto files = host::fault_injecting_host(host::real_host(), faults);
    auto created = files->create_exclusive(dir.prefix() + "a");
    ASSERT_TRUE(created);
    EXPECT_FALSE((*created)->close());
    EXPECT_TRUE((*created)->close());
    EXPECT_TRUE(files->remove_file(dir.prefix() + "a"));
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The counts at the plan's end, the log line by line as the calls come, and
// the planned wait for a held file.
TEST(FaultFileSystem, CountsLogsAndWaitsAsPlanned) {
    ScratchDir dir;
    // Beside the scratch directory and not in it, so its destructor does not take them and the
    // test removes both itself.
    const std::string count = dir.path + ".count", log = dir.path + ".log";
    {
        Plan plan{{"FAULT_COUNT", count}, {"FAULT_LOG", log}, {"FAULT_WAIT_MS", "25"}};
        host::FaultPlan faults([&](const char* name) -> const char* {
            auto it = plan.find(name);
            return it == plan.end() ? nullptr : it->second.c_str();
        });
        auto files = host::fault_injecting_host(host::real_host(), faults);
        EXPECT_EQ(run_steps(*files, dir.prefix()).step, "");
        EXPECT_EQ(files->held_file_patience().count(), 25);
    }
    // Calls are counted by kind and not by method: read takes in read and read_at, fsync the file
    // and the directory, stat is_directory and size.
    EXPECT_EQ(read_text(count),
              "open 4\nread 2\nwrite 1\nfsync 2\nclose 3\nrename 1\nunlink 2\nlist 1\nstat 2\nseek 1\n");
    const std::string d = dir.prefix();
    // Each line has the call, a path and a second path that only rename fills. A call on an open
    // file leaves both empty, hence the two spaces after write.
    EXPECT_EQ(read_text(log), "open " + d + "a \nwrite  \nfsync  \nclose  \nrename " + d + "a " + d + "b\nfsync " + d +
                                  " \nlist " + d + " \nstat " + d + " \nopen " + d +
                                  "b \nread  \nread  \nstat  \nseek  \nclose  \nopen " + d + "c \nclose  \nunlink " +
                                  d + "b \nunlink " + d + "c \nopen  \n");
    fs::remove(count);
    fs::remove(log);
}

}  // namespace
