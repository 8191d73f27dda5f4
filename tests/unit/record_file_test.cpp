// korven's record on disk: what load_record makes of each thing that can
// lie under its name, and save_record under a failure or a crash at each of
// its calls.
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/frame/frame.h"
#include "korven/record.h"
#include "tests/memory_file_system.h"

namespace {

using files::Found;
using files::Record;
using host::Call;
using tests::MemoryFileSystem;

// The directory part has to match the prefix that area_in sets and the one passed to save_record;
// the listings show the same file as plain .korven.rec.
const std::string record_path = "d/.korven.rec";

// The area keeps a pointer to fs, so the file system must outlive it.
files::WorkArea area_in(MemoryFileSystem& fs) {
    files::WorkArea area;
    area.directory_prefix = "d/";
    area.run_host = &fs;
    return area;
}

// In each set_aside pair the hidden name comes first and the file's own name second. The save
// tests use this record as the one already on disk.
Record unpacking_record() {
    Record record;
    record.unpacking = true;
    record.members = {"nodediff.074", "README.1ST"};
    record.set_aside = {{".korven.old.nodediff.074", "nodediff.074"}};
    return record;
}

// It differs from unpacking_record in its text, so that a comparison of bytes tells which of the
// two a save left behind.
Record committed_record() {
    Record record;
    record.committed = true;
    record.new_nodelist = "nodelist.074";
    record.new_size = 1234;
    record.used = {"nodelist.067", "nodediff.074"};
    return record;
}

// Records are compared by their written form, the same bytes that save_record is expected to put
// on disk.
std::string text_of(const Record& record) { return korven::record_text(record); }

// Every case gets a fresh directory d, puts one thing under the record's name or near it, and
// loads once. The contents are the well-formed text wherever the file's kind, owner or a failed
// call is the point, so that nothing else can explain the outcome.
TEST(RecordFile, LoadTellsWhatLiesUnderTheRecordsName) {
    const std::string good = text_of(unpacking_record());
    struct Case {
        const char* name;
        std::function<void(MemoryFileSystem&)> make;
        // Passed on to load_record: when true, a record that another user owns is reported as
        // foreign; when false, it is read like one's own.
        bool own_only;
        Found found;
        const char* why;  // a part of what load says
    };
    // The lambdas that capture do so by reference and run only in the loop below, while the text
    // they use is still alive.
    const Case cases[] = {
        {"none", [](MemoryFileSystem&) {}, true, Found::none, ""},
        {"only in another case", [&](MemoryFileSystem& fs) { fs.add_file("d/.KORVEN.REC", good); }, true, Found::none,
         ""},
        {"well formed", [&](MemoryFileSystem& fs) { fs.add_file(record_path, good); }, true, Found::record, ""},
        {"no record's first line", [](MemoryFileSystem& fs) { fs.add_file(record_path, "redo\n"); }, true,
         Found::damaged, "line 1: a record begins with"},
        {"cut short", [&](MemoryFileSystem& fs) { fs.add_file(record_path, good.substr(0, good.size() - 1)); }, true,
         Found::damaged, "cut short"},
        {"empty", [](MemoryFileSystem& fs) { fs.add_file(record_path, ""); }, true, Found::damaged, "empty"},
        {"a path among its names",
         [](MemoryFileSystem& fs) { fs.add_file(record_path, "undo\nunpacking\nmember ../nodelist.067\n"); }, true,
         Found::damaged, "no DOS file name"},
        {"oversized",
         [](MemoryFileSystem& fs) {
             std::string text = "undo\n";
             while (text.size() <= files::largest_record) text += "member nodediff.074\n";
             fs.add_file(record_path, text);
         },
         true, Found::damaged, "larger than 1048576 bytes"},
        {"a link to a good record",
         [&](MemoryFileSystem& fs) {
             fs.add_file("d/elsewhere", good);
             // The target is a good record, so only a load that refuses the link itself passes.
             fs.add_link(record_path, "d/elsewhere");
         },
         true, Found::unreadable, "a link"},
        {"a directory", [](MemoryFileSystem& fs) { fs.add_directory(record_path); }, true, Found::unreadable,
         "Is a directory"},
        {"a FIFO", [](MemoryFileSystem& fs) { fs.add_special(record_path); }, true, Found::unreadable,
         "not a regular file"},
        {"another user's",
         [&](MemoryFileSystem& fs) {
             fs.add_file(record_path, good);
             fs.mark_foreign(record_path);
         },
         true, Found::foreign, "another user's file"},
        {"another user's, read by anyone's reader",
         [&](MemoryFileSystem& fs) {
             fs.add_file(record_path, good);
             fs.mark_foreign(record_path);
         },
         false, Found::record, ""},
        {"unreadable",
         [&](MemoryFileSystem& fs) {
             fs.add_file(record_path, good);
             // Only a read of this name fails, and the reason expected is the one the file system
             // gives when no text is passed.
             fs.fail(Call::read, 1, {".korven.rec"});
         },
         true, Found::unreadable, "Input/output error"},
        {"not to be opened",
         [&](MemoryFileSystem& fs) {
             fs.add_file(record_path, good);
             fs.fail(Call::open, 1, {".korven.rec"}, host::FailureKind::denied, "Permission denied");
         },
         true, Found::unreadable, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        fs.add_directory("d");
        c.make(fs);
        const auto loaded = files::load_record(area_in(fs), c.own_only);
        // A damaged, foreign or unreadable record is still a successful result, with the outcome
        // in found; the result itself fails when the directory cannot be listed, as the next test
        // shows.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->found, c.found);
        EXPECT_NE(loaded->why.find(c.why), std::string::npos) << loaded->why;
        // An unreadable record carries its cause twice, in the text for the user and in the
        // status, and both must name it.
        if (c.found == Found::unreadable) {
            EXPECT_NE(loaded->failure.reason().find(c.why), std::string::npos) << loaded->failure.reason();
        }
        if (c.found == Found::record) {
            EXPECT_EQ(text_of(loaded->record), good);
        }
    }
}

// Not "no record": a directory read as empty would tell every reader that
// none lies there.
TEST(RecordFile, ADirectoryThatCannotBeListedIsTheListingsFailure) {
    MemoryFileSystem fs;
    fs.add_file(record_path, text_of(unpacking_record()));
    fs.fail(Call::list, 1);
    const auto loaded = files::load_record(area_in(fs));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.status().reason(), "Input/output error");
}

// korven's own files are looked up by the names it gave them: another case
// of the name, or a directory of that name's case, is not the entry.
TEST(RecordFile, AnEntryIsFoundByItsExactNameOnly) {
    MemoryFileSystem fs;
    fs.add_file("d/NODEDIFF.074", "x");
    fs.add_directory("d/.korven.new");
    for (const auto& [name, there] : std::map<std::string, bool>{
             {"NODEDIFF.074", true}, {"nodediff.074", false}, {".korven.new", true}, {".KORVEN.NEW", false}}) {
        // The result has two layers: its truth says that the directory could be listed, and only
        // the value inside says whether the entry is there.
        const host::Result<bool> found = files::has_entry(fs, "d/", name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, there) << name;
    }
    // The lookups above have already listed the directory, so the test relies on the 1 meaning the
    // next listing from here. The name asked for does exist, and an answer of false would hide the
    // failure.
    fs.fail(Call::list, 1, {}, host::FailureKind::denied);
    const host::Result<bool> unlisted = files::has_entry(fs, "d/", "NODEDIFF.074");
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.status().kind(), host::FailureKind::denied);
}

// The record on disk is the one before or the new one, whole, after any
// failed call; a failure is reported unless the new one is in place.
TEST(RecordFile, ASaveThatFailsAtAnyCallLeavesTheOldRecordOrTheNewOne) {
    const std::string old_text = text_of(unpacking_record()), new_text = text_of(committed_record());
    auto before = [&] {
        MemoryFileSystem fs;
        fs.add_file(record_path, old_text);
        return fs;
    };
    // A save without failures gives the number of calls of each kind, and the loops then fail each
    // of them once, on a fresh copy of the starting state.
    MemoryFileSystem counted = before();
    ASSERT_TRUE(korven::save_record(counted, "d/", committed_record()));
    for (Call call : tests::every_call) {
        for (long at = 1; at <= counted.calls_of(call); ++at) {
            SCOPED_TRACE("call " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(at));
            MemoryFileSystem fs = before();
            fs.fail(call, at);
            frame::Details why;
            const bool saved = korven::save_record(fs, "d/", committed_record(), &why);
            const auto left = fs.directory("d/");
            // A failed save must also remove its pending file. The count alone would accept a lone
            // pending file, which the comparison of the text then rejects.
            EXPECT_EQ(left.size(), 1u);
            const std::string on_disk = left.count(".korven.rec") ? left.at(".korven.rec") : "";
            // An injected failure may be one that the save gets past; success is then accepted
            // only with the new text in place.
            if (saved) {
                EXPECT_EQ(on_disk, new_text);
            } else {
                EXPECT_FALSE(why.empty());
                // An unsynced rename has already replaced the old record, and
                // the new one names every change.
                EXPECT_TRUE(on_disk == old_text || (on_disk == new_text && call == Call::fsync));
            }
        }
    }
}

// After a crash the next run reads the old record or the new one, whole;
// a pending record left behind is no record, and the next save goes over it.
TEST(RecordFile, ASaveCutShortAtAnyCallLeavesTheOldRecordOrTheNewOne) {
    const std::string old_text = text_of(unpacking_record()), new_text = text_of(committed_record());
    // The loop needs no count of calls: if a save makes n calls, round n + 1 runs to its end
    // without a crash and leaves the loop.
    for (long at = 1;; ++at) {
        SCOPED_TRACE("crash at call " + std::to_string(at));
        MemoryFileSystem fs;
        fs.add_file(record_path, old_text);
        fs.crash_at(at, std::nullopt, false);
        // The result is ignored, since what counts is the directory that the next run finds.
        korven::save_record(fs, "d/", committed_record());
        if (!fs.crashed()) break;
        MemoryFileSystem next = fs.after_crash();
        const auto loaded = files::load_record(area_in(next));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->found, Found::record);
        EXPECT_TRUE(text_of(loaded->record) == old_text || text_of(loaded->record) == new_text);
        // Saving the first record again gives one expected end for every crash point, whichever
        // record survived, and comparing the whole directory shows that no pending file is left.
        ASSERT_TRUE(korven::save_record(next, "d/", unpacking_record()));
        EXPECT_EQ(next.directory("d/"), (std::map<std::string, std::string>{{".korven.rec", old_text}}));
    }
}

}  // namespace
