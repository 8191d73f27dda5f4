// Finishing the record that a run of korven left, from each state a run can
// leave, with a failure at each call: the directory ends as it was before
// the run (or as the committed run leaves it), or the record stays and the
// next run gets there.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/frame/frame.h"
#include "korven/record.h"
#include "tests/memory_file_system.h"

namespace {

using files::Found;
using files::Record;
using host::Call;
using tests::MemoryFileSystem;
using Listing = std::map<std::string, std::string>;

// Lays out a directory and a record as a run could have left them, lets the next run finish that
// record, and compares the whole directory with the expected end. finish does this in three steps:
// load_record reads the record, way_to_finish decides from it and the directory which way to go,
// and finish_record carries that out. The tests repeat this undisturbed, with a failure at each
// call and with a crash at each call, and last check the records that way_to_finish must refuse.
const std::string new_list = "new list\r\n\x1A";

// Before the run: the newest list, the compressed nodediff, and a nodediff
// of the week that lay there already (the unpacker's member replaces it).
const Listing before{{"nodelist.067", "old list\r\n\x1A"},
                     {"nodediff.Z74", "archive"},
                     {"nodediff.074", "nodediff that lay there\r\n"},
                     {"readme.1st", "readme that lay there\r\n"}};
// After the committed run: the new list, the archive, and what else the
// unpacker brought.
const Listing after{{"nodelist.074", new_list}, {"nodediff.Z74", "archive"}, {"README.1ST", "unpacked readme\r\n"}};

// Removes first and adds afterwards, so a name in both lists ends up with its new bytes. The
// listing is taken by value, which leaves the shared constants as they are.
Listing with(Listing listing, const Listing& more, const std::vector<std::string>& gone = {}) {
    for (const auto& name : gone) listing.erase(name);
    for (const auto& [name, bytes] : more) listing[name] = bytes;
    return listing;
}

// The members are in capitals while the files set aside have the small letters they had on disk.
// The file system keeps such names apart, so NODEDIFF.074 and nodediff.074 can both lie there.
Record unpacking() {
    Record record;
    record.unpacking = true;
    record.members = {"NODEDIFF.074", "README.1ST"};
    record.set_aside = {{".korven.old.nodediff.074", "nodediff.074"}, {".korven.old.readme.1st", "readme.1st"}};
    return record;
}

// Built from unpacking, as committed is built from this one, so the three records describe
// successive stages of the same run.
Record unpacked() {
    Record record = unpacking();
    record.unpacking = false;
    record.added = {"NODEDIFF.074", "README.1ST"};
    return record;
}

// The size is that of new_list, 11 bytes, by which a complete new list is told from a partial one
// such as "new li" with 6. The files set aside count as used too, since a committed run doesn't
// need them back.
Record committed() {
    Record record = unpacked();
    record.committed = true;
    record.new_nodelist = "nodelist.074";
    record.new_size = new_list.size();
    record.used = {"nodelist.067", "NODEDIFF.074", ".korven.old.nodediff.074", ".korven.old.readme.1st"};
    return record;
}

// These bytes must equal those in before, or putting the files back could not restore it.
const Listing set_aside{{".korven.old.nodediff.074", "nodediff that lay there\r\n"},
                        {".korven.old.readme.1st", "readme that lay there\r\n"}};
const Listing unpacker_wrote{{"NODEDIFF.074", "unpacked nodediff\r\n"}, {"README.1ST", "unpacked readme\r\n"}};

// The killed run's last rename, done but not yet on disk, over what lay
// under the new name before it ("" for nothing).
struct Rename {
    std::string from, to, replaced;
};

struct State {
    const char* name;
    Record record;
    Listing lying;  // the record's own file aside
    const Listing& ends;
    std::optional<Rename> unsynced = std::nullopt;
};

std::vector<State> states() {
    return {
        {"nothing changed yet", Record{}, before, before},
        {"one file set aside, the next not yet", unpacking(),
         with(before, {{".korven.old.nodediff.074", before.at("nodediff.074")}}, {"nodediff.074"}), before},
        {"every file set aside, the unpacker not yet started", unpacking(),
         with(before, set_aside, {"nodediff.074", "readme.1st"}), before},
        {"the unpacker cut short in its second member", unpacking(),
         with(before,
              with(set_aside, {{"NODEDIFF.074", "unpacked nodediff\r\n"}, {".unpack.tmp.0123456789abcdef", "unpa"}}),
              {"nodediff.074", "readme.1st"}),
         before},
        {"the unpacker ended, the new list half-written", unpacked(),
         with(before, with(with(set_aside, unpacker_wrote), {{".korven.new", "new li"}}),
              {"nodediff.074", "readme.1st"}),
         before},
        {"committed, then taken back before the new list was in place", committed(),
         with(before, with(set_aside, unpacker_wrote), {"nodediff.074", "readme.1st"}), before},
        {"committed, the new list complete under its hidden name", committed(),
         with(before, with(with(set_aside, unpacker_wrote), {{".korven.new", new_list}}),
              {"nodediff.074", "readme.1st"}),
         after},
        {"committed, the new list in place, nothing used deleted", committed(),
         with(after, with(set_aside, {{"nodelist.067", before.at("nodelist.067")}, {"NODEDIFF.074", "x\r\n"}})), after},
        {"committed, the new list in place, one used file left", committed(),
         with(after, {{".korven.old.readme.1st", "readme that lay there\r\n"}}), after},
        {"committed, the record's rename over the undo record not yet on disk", committed(),
         with(before, with(with(set_aside, unpacker_wrote), {{".korven.new", new_list}}),
              {"nodediff.074", "readme.1st"}),
         after, Rename{".korven.rec.new", ".korven.rec", korven::record_text(unpacked())}},
        {"committed, the new list's rename into place not yet on disk", committed(),
         with(after, with(set_aside, {{"nodelist.067", before.at("nodelist.067")}, {"NODEDIFF.074", "x\r\n"}})), after,
         Rename{".korven.new", "nodelist.074", ""}},
    };
}

files::WorkArea area_in(MemoryFileSystem& fs) {
    files::WorkArea area;
    area.directory_prefix = "d/";
    area.run_host = &fs;
    return area;
}

MemoryFileSystem made(const State& state, MemoryFileSystem::Host host = MemoryFileSystem::Host::posix) {
    MemoryFileSystem fs(host);
    fs.add_directory("d");
    Listing all = with(state.lying, {{".korven.rec", korven::record_text(state.record)}});
    if (const auto& last = state.unsynced) {
        all[last->from] = all.at(last->to);
        all.erase(last->to);
        if (!last->replaced.empty()) all[last->to] = last->replaced;
    }
    for (const auto& [name, bytes] : all) fs.add_file("d/" + name, bytes);
    if (const auto& last = state.unsynced) {
        EXPECT_TRUE(fs.rename_file("d/" + last->from, "d/" + last->to));
    }
    return fs;
}

// What the next run does with the record it finds: "" when it is finished,
// else what it says. A failure that ends the run says its message.
std::string finish(MemoryFileSystem& fs) {
    try {
        files::WorkArea area = area_in(fs);
        const auto loaded = files::load_record(area, true);
        if (!loaded) return "not listed";
        if (loaded->found != Found::record) return "no record";
        const Record& record = loaded->record;
        const auto unfinished = korven::finish_record(fs, "d/", record, korven::way_to_finish(area, record));
        if (!unfinished) return "not listed";
        return unfinished->empty() ? "" : "unfinished";
    } catch (const frame::Fatal& failure) {
        return failure.message.empty() ? "failed" : failure.message;
    }
}

TEST(TakeBack, EachStateARunLeavesIsFinishedTheWayItsRecordGoes) {
    for (const State& state : states()) {
        SCOPED_TRACE(state.name);
        MemoryFileSystem fs = made(state);
        EXPECT_EQ(finish(fs), "");
        EXPECT_EQ(fs.directory("d/"), state.ends);
    }
}

TEST(TakeBack, AFailureAtAnyCallLeavesTheRecordForTheNextRunWhichFinishesIt) {
    for (const State& state : states()) {
        // This undisturbed run has to succeed, and its call counts set how far the loops below go.
        MemoryFileSystem counted = made(state);
        ASSERT_EQ(finish(counted), "") << state.name;
        for (Call call : tests::every_call) {
            for (long at = 1; at <= counted.calls_of(call); ++at) {
                SCOPED_TRACE(std::string(state.name) + ", call " + std::to_string(static_cast<int>(call)) + " #" +
                             std::to_string(at));
                MemoryFileSystem fs = made(state);
                fs.fail(call, at);
                const std::string said = finish(fs);
                const Listing left = fs.directory("d/");
                // Equality here includes the record being gone, so nothing is left for a next run
                // to do.
                if (left == state.ends) continue;  // a failure that did not matter, or was passed
                EXPECT_NE(said, "");
                // Short of the end, the record is the only thing that tells the next run what to
                // undo or complete, so it must be the last file to go.
                ASSERT_EQ(left.count(".korven.rec"), 1u) << "the record is gone, the directory half-way";
                MemoryFileSystem next(fs);
                EXPECT_EQ(finish(next), "");
                EXPECT_EQ(next.directory("d/"), state.ends);
            }
        }
    }
}

// The finishing run cut short at any call by a power cut: the one after it
// finishes the same record to the same end, whichever of the name changes
// not yet synced reached the disk: on POSIX in any order, the killed run's
// last rename among them; on Windows in the order they were made.
TEST(TakeBack, AFinishingRunCutShortAtAnyCallIsFinishedByTheNext) {
    for (MemoryFileSystem::Host host : {MemoryFileSystem::Host::posix, MemoryFileSystem::Host::windows}) {
        const bool windows = host == MemoryFileSystem::Host::windows;
        for (const State& state : states()) {
            for (long at = 1;; ++at) {
                MemoryFileSystem fs = made(state, host);
                fs.crash_at(at, std::nullopt, false);
                finish(fs);
                if (!fs.crashed()) break;
                for (const std::vector<bool>& kept : tests::crash_choices(fs.unsynced_changes(), windows ? 0 : 10)) {
                    std::string choice;
                    for (bool k : kept) choice += k ? '1' : '0';
                    SCOPED_TRACE(std::string(windows ? "Windows, " : "POSIX, ") + state.name + ", cut short at call " +
                                 std::to_string(at) + " (name changes kept: " + choice + ")");
                    MemoryFileSystem next = fs.after_crash(kept);
                    const std::string said = finish(next);
                    EXPECT_TRUE(said.empty() || said == "no record") << said;
                    // A crash may lose the killed run's last rename itself:
                    // then the run before it is what the next one finishes.
                    Listing ends = next.directory("d/");
                    if (state.unsynced) {
                        // A record never renamed into place goes first in a
                        // run of korven (finish_last_run), before this step.
                        ends.erase(std::string(korven::record_pending_name));
                        EXPECT_TRUE(ends == before || ends == after) << testing::PrintToString(ends);
                    } else {
                        EXPECT_EQ(ends, state.ends);
                    }
                }
            }
        }
    }
}

// A record that does not fit the directory is refused before anything
// changes: its way would put a file over another or leave no newest list.
TEST(TakeBack, ARecordThatDoesNotFitTheDirectoryChangesNothing) {
    // Stands for a run whose unpacker brought a whole nodelist instead of a nodediff. Taking such
    // a run back means deleting nodelist.074, which the last two refusals forbid for different
    // reasons.
    Record full_list = unpacked();
    full_list.members = {"nodelist.074"};
    full_list.added = {"nodelist.074"};
    full_list.set_aside.clear();
    struct Refusal {
        const char* name;
        Record record;
        Listing lying;
        const char* why;
    };
    // Each record would be usable with other files beside it. In the second case NODELIST.074
    // blocks nodelist.074 although the case differs; in the fourth the small-letter nodediff.074
    // is not the NODEDIFF.074 that the run added, so it must not be overwritten.
    const Refusal refusals[] = {
        {"a hidden new list that is not complete", committed(),
         with(with(before, set_aside), {{".korven.new", "new li"}}), ".korven.new is not the complete new list"},
        {"a hidden new list with a file of its name beside it", committed(),
         with(with(before, set_aside), {{".korven.new", new_list}, {"NODELIST.074", "operator's"}}),
         "NODELIST.074 lies there"},
        {"a new list in place that is not complete", committed(),
         with(with(before, set_aside), {{"nodelist.074", "new li"}}), "nodelist.074 is not the complete new list"},
        {"a file set aside whose own name holds no file of the run's", unpacked(),
         with(before, {{".korven.old.nodediff.074", "nodediff that lay there\r\n"}, {"README.1ST", "r"}}),
         "nodediff.074 lies there, and .korven.old.nodediff.074 is not put over it"},
        {"a full list brought in that is the only list there",
         full_list,
         {{"nodelist.074", "list"}},
         "nodelist.074 is the only nodelist there"},
        {"a full list brought in that is older than another", full_list,
         with(before, {{"nodelist.074", "list"}, {"nodelist.081", "list"}}),
         "nodelist.074 is older than another nodelist there"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // before only fills the State's last field here; made doesn't read it.
        MemoryFileSystem fs = made({refusal.name, refusal.record, refusal.lying, before});
        // Taken with the record in place, so the comparison at the end also shows that a refusal
        // keeps the record.
        const Listing was = fs.directory("d/");
        files::WorkArea area = area_in(fs);
        try {
            korven::way_to_finish(area, refusal.record);
            ADD_FAILURE() << "not refused";
        } catch (const frame::Fatal& failure) {
            EXPECT_EQ(failure.message, "\n.korven.rec damaged!\n");
            // Has to stop the test when there are no details, since front() on an empty container
            // is undefined.
            ASSERT_FALSE(failure.details.empty());
            EXPECT_NE(failure.details.front().find(refusal.why), std::string::npos) << failure.details.front();
        }
        EXPECT_EQ(fs.directory("d/"), was);
    }
}

}  // namespace
