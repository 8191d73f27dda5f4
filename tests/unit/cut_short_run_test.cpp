// A run of korven cut short at any call of its change of the directory,
// by a power cut that loses the bytes and the name changes not yet synced
// (all of them, the later ones, or any choice of them), or killed with its
// changes still on their way to the disk: the next run finishes what it
// finds, and the directory is then exactly the old one or exactly the new
// one. The same when that next run is cut short in turn. On POSIX and on
// Windows, whose renames are written through.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "archive/unpackers.h"
#include "common/frame/frame.h"
#include "korven/generator.h"
#include "tests/memory_file_system.h"
#include "tests/zip_bytes.h"

namespace {

using tests::MemoryFileSystem;
using Listing = std::map<std::string, std::string>;

// The directory's prefix as the host makes it of TAVO: the unpacker that
// korven starts makes its own of the same words.
void on(korven::Generator& run, MemoryFileSystem& fs) {
    run.work_area.directory_prefix = frame::directory_prefix_of("d", host::directory_separator());
    run.work_area.run_host = &fs;
}

// korven's main routine after its arguments and its work area, a failure
// taken back as there. What it says goes to the host's console in memory.
void run_korven(MemoryFileSystem& fs) {
    {
        korven::Generator run;
        on(run, fs);
        try {
            korven::bring_list_up_to_date(run);
        } catch (frame::Fatal& failure) {
            try {
                korven::take_back_changes(run, failure.details);
            } catch (frame::Fatal&) {
                // Its message would take the place of the first one.
            }
        }
    }
}

// The next run's first steps: it finishes what the last one left. False
// when it ends there.
bool finish_last_run(MemoryFileSystem& fs) {
    bool finished = true;
    {
        korven::Generator run;
        on(run, fs);
        try {
            korven::hold_nodelist_directory(run);
            korven::finish_last_run(run);
        } catch (frame::Fatal&) {
            finished = false;
        }
    }
    return finished;
}

struct Week {
    const char* name;
    Listing before, after;
};

const std::string old_list = "header\r\nsecond\r\nthird\r\n\x1A";
const std::string nodediff = "header\r\nC1\r\nD1\r\nA1\r\nadded\r\nC1\r\n";
const std::string new_list = "header\r\nadded\r\nthird\r\n\x1A";

const std::string archive = tests::stored_zip({{"nodediff.074", nodediff}});

const Week weeks[] = {
    {"the nodediff beside the list",
     {{"nodelist.067", old_list}, {"nodediff.074", nodediff}},
     {{"nodelist.074", new_list}}},
    // The used files go by their names as they lie there.
    {"the inputs' names in upper case",
     {{"NODELIST.067", old_list}, {"NODEDIFF.074", nodediff}},
     {{"nodelist.074", new_list}}},
    // korven's copy of the archive unpacked by pkunzip, run in process on
    // the same disk: its calls are cut short as korven's own are.
    {"the nodediff zipped",
     {{"nodelist.067", old_list}, {"nodediff.Z74", archive}},
     {{"nodelist.074", new_list}, {"nodediff.Z74", archive}}},
};

// pkunzip as korven starts it, on the run's own host.
int pkunzip(host::Host& host, const std::vector<std::string>& arguments) {
    return frame::run_routine(host, unpack::pkunzip_main, arguments);
}

const MemoryFileSystem::Host hosts[] = {MemoryFileSystem::Host::posix, MemoryFileSystem::Host::windows};

MemoryFileSystem made(const Week& week, MemoryFileSystem::Host host) {
    MemoryFileSystem fs(host);
    fs.install_program("pkunzip", pkunzip);
    fs.add_directory("d");
    for (const auto& [name, bytes] : week.before) fs.add_file("d/" + name, bytes);
    return fs;
}

// Which name changes a crash kept, for the trace.
std::string kept_text(const std::vector<bool>& kept) {
    std::string text = " (name changes kept: ";
    for (bool k : kept) text += k ? '1' : '0';
    return text + ")";
}

std::string host_text(MemoryFileSystem::Host host) {
    return host == MemoryFileSystem::Host::windows ? "Windows, " : "POSIX, ";
}

// POSIX promises no order of the name changes before a sync; Windows' file
// system writes them to its log in order, so a later one never reaches the
// disk before an earlier one.
bool in_any_order(MemoryFileSystem::Host host) { return host == MemoryFileSystem::Host::posix; }

TEST(CutShortRun, TheNextRunFinishesEveryStateToTheOldDirectoryOrTheNew) {
    for (MemoryFileSystem::Host host : hosts) {
        for (const Week& week : weeks) {
            MemoryFileSystem whole = made(week, host);
            run_korven(whole);
            ASSERT_EQ(whole.directory("d/"), week.after) << week.name << whole.console_text();
            for (long at = 1; at <= whole.calls(); ++at) {
                MemoryFileSystem fs = made(week, host);
                fs.crash_at(at, std::nullopt, false);
                run_korven(fs);
                ASSERT_TRUE(fs.crashed());
                for (const std::vector<bool>& kept :
                     tests::crash_choices(fs.unsynced_changes(), in_any_order(host) ? 10 : 0)) {
                    SCOPED_TRACE(host_text(host) + week.name + ", cut short at call " + std::to_string(at) +
                                 kept_text(kept));
                    MemoryFileSystem next = fs.after_crash(kept);
                    EXPECT_TRUE(finish_last_run(next));
                    const Listing left = next.directory("d/");
                    EXPECT_TRUE(left == week.before || left == week.after) << testing::PrintToString(left);
                }
            }
        }
    }
}

// A call of the run that fails, of any kind and at any point (pkunzip's
// among them): the run takes back what it can and the next one finishes
// the rest, to exactly the old directory or the new one.
TEST(CutShortRun, AFailedCallAnywhereLeavesWhatTheNextRunFinishes) {
    for (MemoryFileSystem::Host host : hosts) {
        for (const Week& week : weeks) {
            MemoryFileSystem whole = made(week, host);
            run_korven(whole);
            for (int kind = 0; kind < host::call_kinds; ++kind) {
                const auto call = static_cast<host::Call>(kind);
                for (long at = 1; at <= whole.calls_of(call); ++at) {
                    SCOPED_TRACE(host_text(host) + week.name + ", call " + std::to_string(kind) + " #" +
                                 std::to_string(at) + " failed");
                    MemoryFileSystem fs = made(week, host);
                    fs.fail(call, at);
                    run_korven(fs);
                    MemoryFileSystem next = fs.after_crash();
                    EXPECT_TRUE(finish_last_run(next));
                    const Listing left = next.directory("d/");
                    EXPECT_TRUE(left == week.before || left == week.after) << testing::PrintToString(left);
                }
            }
        }
    }
}

// The first run cut short by a power cut, or killed; its finishing cut short
// by a power cut, which on POSIX may also keep the finishing run's changes
// and lose those the killed run left on their way.
TEST(CutShortRun, AFinishingRunCutShortInTurnIsFinishedByTheOneAfterIt) {
    for (MemoryFileSystem::Host host : hosts) {
        for (const Week& week : weeks) {
            MemoryFileSystem whole = made(week, host);
            run_korven(whole);
            for (long at = 1; at <= whole.calls(); ++at) {
                MemoryFileSystem first = made(week, host);
                first.crash_at(at, std::nullopt, false);
                run_korven(first);
                std::vector<std::pair<std::string, MemoryFileSystem>> lefts;
                for (const std::vector<bool>& kept : tests::crash_choices(first.unsynced_changes()))
                    lefts.emplace_back("a power cut" + kept_text(kept), first.after_crash(kept));
                lefts.emplace_back("killed", MemoryFileSystem(first));
                for (const auto& [how, left] : lefts) {
                    MemoryFileSystem counted(left);
                    finish_last_run(counted);
                    for (long again = 1; again <= counted.calls(); ++again) {
                        MemoryFileSystem second(left);
                        second.crash_at(again, std::nullopt, false);
                        finish_last_run(second);
                        std::vector<std::vector<bool>> choices = tests::crash_choices(second.unsynced_changes());
                        if (in_any_order(host)) choices.push_back(second.lost_before(left.changes_made()));
                        for (const std::vector<bool>& kept : choices) {
                            SCOPED_TRACE(host_text(host) + week.name + ", cut short at call " + std::to_string(at) +
                                         " by " + how + ", its finishing at call " + std::to_string(again) +
                                         kept_text(kept));
                            MemoryFileSystem third = second.after_crash(kept);
                            EXPECT_TRUE(finish_last_run(third));
                            const Listing ends = third.directory("d/");
                            EXPECT_TRUE(ends == week.before || ends == week.after) << testing::PrintToString(ends);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
