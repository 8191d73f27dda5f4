// A run of korven cut short at any call of its change of the directory,
// the bytes not yet synced lost with it: the next run finishes what it
// finds, and the directory is then exactly the old one or exactly the new
// one. The same when that next run is cut short in turn.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/frame/frame.h"
#include "korven/generator.h"
#include "tests/memory_file_system.h"

namespace {

using tests::MemoryFileSystem;
using Listing = std::map<std::string, std::string>;

void on(korven::Generator& run, MemoryFileSystem& fs) {
    run.work_area.directory_prefix = "d/";
    run.work_area.fs = &fs;
}

// korven's main routine after its arguments and its work area, a failure
// taken back as there. Its console goes nowhere.
void run_korven(MemoryFileSystem& fs) {
    testing::internal::CaptureStderr();
    {
        korven::Generator run;
        on(run, fs);
        try {
            korven::make_next_nodelist(run);
        } catch (frame::Fatal& failure) {
            try {
                korven::take_back_changes(run, failure.details);
            } catch (frame::Fatal&) {
                // Its message would take the place of the first one.
            }
        }
    }
    testing::internal::GetCapturedStderr();
}

// The next run's first steps: it finishes what the last one left. False
// when it ends there.
bool finish_last_run(MemoryFileSystem& fs) {
    testing::internal::CaptureStderr();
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
    testing::internal::GetCapturedStderr();
    return finished;
}

struct Week {
    const char* name;
    Listing before, after;
};

const std::string old_list = "header\r\nsecond\r\nthird\r\n\x1A";
const std::string nodediff = "header\r\nC1\r\nD1\r\nA1\r\nadded\r\nC1\r\n";
const std::string new_list = "header\r\nadded\r\nthird\r\n\x1A";

const Week weeks[] = {
    {"the nodediff beside the list",
     {{"nodelist.067", old_list}, {"nodediff.074", nodediff}},
     {{"nodelist.074", new_list}}},
    // The used files go by their names as they lie there.
    {"the inputs' names in upper case",
     {{"NODELIST.067", old_list}, {"NODEDIFF.074", nodediff}},
     {{"nodelist.074", new_list}}},
};

MemoryFileSystem made(const Week& week) {
    MemoryFileSystem fs;
    fs.add_directory("d");
    for (const auto& [name, bytes] : week.before) fs.add_file("d/" + name, bytes);
    return fs;
}

TEST(CutShortRun, TheNextRunFinishesEveryStateToTheOldDirectoryOrTheNew) {
    for (const Week& week : weeks) {
        MemoryFileSystem whole = made(week);
        run_korven(whole);
        ASSERT_EQ(whole.directory("d/"), week.after) << week.name;
        for (long at = 1; at <= whole.calls(); ++at) {
            SCOPED_TRACE(std::string(week.name) + ", cut short at call " + std::to_string(at));
            MemoryFileSystem fs = made(week);
            fs.crash_at(at, std::nullopt, false);
            run_korven(fs);
            ASSERT_TRUE(fs.crashed());
            MemoryFileSystem next = fs.after_crash();
            EXPECT_TRUE(finish_last_run(next));
            const Listing left = next.directory("d/");
            EXPECT_TRUE(left == week.before || left == week.after) << testing::PrintToString(left);
        }
    }
}

TEST(CutShortRun, AFinishingRunCutShortInTurnIsFinishedByTheOneAfterIt) {
    for (const Week& week : weeks) {
        MemoryFileSystem whole = made(week);
        run_korven(whole);
        for (long at = 1; at <= whole.calls(); ++at) {
            MemoryFileSystem first = made(week);
            first.crash_at(at, std::nullopt, false);
            run_korven(first);
            const MemoryFileSystem left = first.after_crash();
            MemoryFileSystem counted(left);
            finish_last_run(counted);
            for (long again = 1; again <= counted.calls(); ++again) {
                SCOPED_TRACE(std::string(week.name) + ", cut short at call " + std::to_string(at) +
                             ", its finishing at call " + std::to_string(again));
                MemoryFileSystem second(left);
                second.crash_at(again, std::nullopt, false);
                finish_last_run(second);
                MemoryFileSystem third = second.after_crash();
                EXPECT_TRUE(finish_last_run(third));
                const Listing ends = third.directory("d/");
                EXPECT_TRUE(ends == week.before || ends == week.after) << testing::PrintToString(ends);
            }
        }
    }
}

}  // namespace
