// The lookup of the newest nodelist beside the record a cut-short run of
// korven left, on real directories.
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/files/newest_nodelist.h"
#include "common/files/work_area.h"

namespace fs = std::filesystem;

namespace {

// A new directory under the system's temporary one, removed with its contents when the object goes
// out of scope. Each object must stay the only owner of its path, since the destructor deletes
// whatever is there.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        // The counter keeps directories of one process apart, the random number those of different
        // processes.
        static int made = 0;
        path = fs::temp_directory_path() /
               ("suite-newest-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++made));
        fs::create_directory(path);
    }
    ~ScratchDir() {
        // With an error code remove_all reports a failed deletion without throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The turn of the year as a run killed before its deletions leaves it:
// the old list's day number is the greater one.
const std::string commit = "commit\nnew nodelist.002 3\nused nodelist.360\nused nodediff.002\n";

// By day number alone nodelist.360 beats nodelist.002. A valid committed record, whose new list is
// in place, takes the used nodelist.360 out, and nodelist.002 wins.
TEST(NewestNodelist, ACommittedRecordTakesTheInputsItUsedUpOutOfTheCount) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> files;  // a name ending in "/" is a directory
        // The expected name is in lower case even where the file on disk is NODELIST.360.
        const char* newest;
    };
    // The new list holds 3 bytes, the size the record gives for it, so a change to one needs the
    // same change to the other.
    const std::map<std::string, std::string> killed{
        {"nodelist.360", "old"}, {"nodelist.002", "new"}, {"nodediff.002", "diff"}, {".korven.rec", commit}};
    // Gives a copy of the killed state with some entries changed. The content "-" removes an
    // entry, so it can't be used as a file's bytes.
    auto with = [&](const std::map<std::string, std::string>& changes) {
        auto files = killed;
        for (const auto& [name, bytes] : changes) {
            if (bytes == "-")
                files.erase(name);
            else
                files[name] = bytes;
        }
        return files;
    };
    // A record counts as a whole or not at all: one bad line, or just the last LF missing, brings
    // nodelist.360 back even though the line naming it is intact.
    const Row rows[] = {
        {"committed, the new list in place", killed, "nodelist.002"},
        {"no record", with({{".korven.rec", "-"}}), "nodelist.360"},
        {"not committed", with({{".korven.rec", "undo\nnew nodelist.002\nused nodelist.360\n"}}), "nodelist.360"},
        {"the new list still under its temporary name", with({{"nodelist.002", "-"}, {".korven.new", "new"}}),
         "nodelist.360"},
        {"a directory of the new list's name", with({{"nodelist.002", "-"}, {"nodelist.002/", ""}}), "nodelist.360"},
        {"a record cut off inside its last line", with({{".korven.rec", commit.substr(0, commit.size() - 1)}}),
         "nodelist.360"},
        {"a record with a line korven never writes", with({{".korven.rec", commit + "kept nodelist.002\n"}}),
         "nodelist.360"},
        {"a record that is a directory", with({{".korven.rec", "-"}, {".korven.rec/", ""}}), "nodelist.360"},
        {"an empty record", with({{".korven.rec", ""}}), "nodelist.360"},
        // The record's names are matched exactly, as korven wrote them.
        {"the used name in another case", with({{".korven.rec", "commit\nnew nodelist.002 3\nused NODELIST.360\n"}}),
         "nodelist.360"},
        {"the old list on disk in another case", with({{"nodelist.360", "-"}, {"NODELIST.360", "old"}}),
         "nodelist.360"},
        {"the new list on disk in another case", with({{"nodelist.002", "-"}, {"NODELIST.002", "new"}}),
         "nodelist.360"},
        // A record korven did not write is none.
        {"a forged new list of another name", with({{".korven.rec", "commit\nnew README 3\nused nodelist.360\n"}}),
         "nodelist.360"},
        {"a forged new list older than the used one",
         with({{".korven.rec", "commit\nnew nodelist.300 3\nused nodelist.360\n"}}), "nodelist.360"},
        {"a used name with a path", with({{".korven.rec", commit + "used ../nodelist.360\n"}}), "nodelist.360"},
        {"a record without the new list's size",
         with({{".korven.rec", "commit\nnew nodelist.002\nused nodelist.360\n"}}), "nodelist.360"},
        {"only the files named are out: a list the run did not use still counts", with({{"nodelist.361", "other"}}),
         "nodelist.361"},
        {"a record naming the new list among the used ones", with({{".korven.rec", commit + "used nodelist.002\n"}}),
         "nodelist.360"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so files of one case can't be counted in the next.
        ScratchDir dir;
        for (const auto& [name, bytes] : r.files) {
            if (name.back() == '/') {
                fs::create_directory(dir.path / name.substr(0, name.size() - 1));
                continue;
            }
            // Binary mode keeps line ends and sizes as given on Windows too. The stream closes at
            // the end of each turn, so the bytes are written out before the lookup reads them.
            std::ofstream out(dir.path / name, std::ios::binary);
            out << bytes;
            ASSERT_TRUE(out.good()) << name;
        }
        // Joining an empty name leaves the path with a trailing separator.
        files::WorkArea area{(dir.path / "").string()};
        // The lookup works through this host, so it has to be set before the call; here it is the
        // real one, reading the files just written.
        area.run_host = &host::real_host();
        names::NewestNodelist newest;
        files::find_newest_nodelist(area, newest);
        EXPECT_EQ(newest.nodelist_name, r.newest);
    }
}

}  // namespace
