// What a run of korven killed after its commit, before it deleted its
// inputs, leaves for the other programs: at the turn of the year the old
// list's day number is the greater one, yet the new list is the newest.
// The programs only read; every file stays as it was.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;

// A nodelist whose first line carries the CRC of the rest.
std::string nodelist(const std::string& day, const std::string& data) {
    return harness::with_crc(";A Year End Nodelist -- Day number " + day, data);
}

const std::string old_list = nodelist("360", "Zone,1,Zone_One\r\nHost,105,Net_105\r\n,1,Old_Node\r\n");
const std::string new_list = nodelist("002", "Zone,1,Zone_One\r\nHost,105,Net_105\r\n,1,Old_Node\r\n,2,New_Node\r\n");
// The nodediff that makes the new list of the old one: a new first line, a
// node more.
const std::string diff = old_list.substr(0, old_list.find('\n') + 1) + "D1\r\nA1\r\n" +
                         new_list.substr(0, new_list.find('\n') + 1) + "C3\r\nA1\r\n,2,New_Node\r\n";
const std::string record_tail =
    "new nodelist.002 " + std::to_string(new_list.size() + 1) + "\nused nodelist.360\nused nodediff.002\n";

// The directory as the kill leaves it, with the record's first line.
Files killed(const std::string& first_line) {
    return {{"nodelist.360", old_list},
            {"nodelist.002", new_list + "\x1A"},
            {"nodediff.002", diff},
            {".korven.rec", first_line + record_tail}};
}

Files plus(Files files, const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    return files;
}

TEST(CutShort, TheNewListIsTheOneKorvenMakes) {
    harness::run_directory_case(KORVEN_BIN, harness::korven_banner,
                                {"the whole run",
                                 {{"nodelist.360", old_list}, {"nodediff.002", diff}},
                                 {},
                                 0,
                                 "\nnodelist.360+nodediff.002=nodelist.002\ndone!\n",
                                 {{"nodelist.002", new_list + "\x1A"}}});
}

TEST(CutShort, TeblonAndMiraskTakeTheNewListOfACommittedRecord) {
    const Files committed = killed("commit\n");
    const Files uncommitted = killed("undo\n");
    // Committed, but killed before the new list was renamed into place.
    Files not_in_place = committed;
    not_in_place.erase("nodelist.002");
    not_in_place[".korven.new"] = new_list + "\x1A";
    const std::string looking = "\nLooking for Net 1:105...\nwriting...  done!\n";
    const harness::DirectoryCase teblon_cases[] = {
        {"committed: the new list is checked", committed, {}, 0, "\nnodelist.002\nok\n", {}},
        {"not committed: the old list stays the newest", uncommitted, {}, 0, "\nnodelist.360\nok\n", {}},
        {"committed, the new list not yet in place", not_in_place, {}, 0, "\nnodelist.360\nok\n", {}},
        {"a damaged record changes nothing and is no failure",
         plus(committed, ".korven.rec", "commit\n" + record_tail.substr(0, record_tail.size() - 1)),
         {},
         0,
         "\nnodelist.360\nok\n",
         {}},
    };
    for (const auto& c : teblon_cases) harness::run_directory_case(TEBLON_BIN, harness::teblon_banner, c);
    const harness::DirectoryCase mirask_cases[] = {
        {"committed: the net comes from the new list",
         committed,
         {"1:105"},
         0,
         looking,
         plus(committed, "1_105.002", "Host,105,Net_105\r\n,1,Old_Node\r\n,2,New_Node\r\n")},
        {"not committed: from the old list",
         uncommitted,
         {"1:105"},
         0,
         looking,
         plus(uncommitted, "1_105.360", "Host,105,Net_105\r\n,1,Old_Node\r\n")},
    };
    for (const auto& c : mirask_cases) harness::run_directory_case(MIRASK_BIN, harness::mirask_banner, c);
}

}  // namespace

// At the turn of the year an old list that cannot be deleted (held by
// another program on Windows, here refused by the fault-injecting host on
// every host) never passes for the newest: the record stays, teblon and
// mirask take the new list, and the next korven deletes the old one first.
TEST(CutShort, AnOldListThatCannotBeDeletedNeverPassesForTheNewest) {
    harness::ScratchDir dir;
    harness::write_file(dir / "nodelist.360", old_list);
    harness::write_file(dir / "nodediff.002", diff);
    const std::map<std::string, std::string> refused{{"TAVO", dir.path()},
                                                     {"FAULT_CALL", "unlink"},
                                                     {"FAULT_AT", "0"},
                                                     {"FAULT_NAME", "nodelist.360"},
                                                     {"FAULT_ERRNO", "13"}};
    auto korven = harness::run({harness::program("fault/korven"), {}, dir.path(), refused, ""});
    EXPECT_EQ(korven.status, 1);
    EXPECT_EQ(harness::visible(korven.err),
              harness::visible(harness::with_dir(
                  harness::korven_banner +
                      "\nnodelist.360+nodediff.002=nodelist.002\n\nnodelist.360 not deleted!\n"
                      "  <dir>/nodelist.360: Permission denied\n"
                      "  the user that runs it lacks the permission: the nodelist directory and its files must "
                      "belong to that user or be open to it\n"
                      "  the new nodelist is in place and taken for the newest; the next run of korven deletes what "
                      "is left first\n",
                  dir.path())));
    const Files left{{"nodelist.360", old_list},
                     {"nodelist.002", new_list + "\x1A"},
                     {".korven.rec", harness::written_record("commit\n" + record_tail)}};
    EXPECT_EQ(harness::snapshot(dir.path()), left);

    harness::run_directory_case(TEBLON_BIN, harness::teblon_banner,
                                {"teblon checks the new list", left, {}, 0, "\nnodelist.002\nok\n", {}});
    harness::run_directory_case(MIRASK_BIN, harness::mirask_banner,
                                {"mirask copies from the new list",
                                 left,
                                 {"1:105"},
                                 0,
                                 "\nLooking for Net 1:105...\nwriting...  done!\n",
                                 plus(left, "1_105.002", "Host,105,Net_105\r\n,1,Old_Node\r\n,2,New_Node\r\n")});

    // The next week's nodediff has not come yet: the deletion is finished,
    // and said, and that is the run's step.
    harness::run_directory_case(
        KORVEN_BIN, harness::korven_banner,
        {"the next korven deletes the old list first",
         left,
         {},
         0,
         "  nodelist.360 deleted: the last run of korven used it up and left it\n"
         "  the last run of korven is completed: nodelist.002 is in place and what it used up is deleted\n"
         "done!\n",
         {{"nodelist.002", new_list + "\x1A"}}});
}
