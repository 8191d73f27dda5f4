// The record of a run's changes, as the next run reads it back.
#include <gtest/gtest.h>

#include "korven/record.h"

namespace {

using files::Record;

// Checks the record's text form without a disk: one record is written and parsed back field by
// field, and one text given literally is parsed alone.
TEST(Record, ReadsBackWhatItWrote) {
    Record record;
    record.unpacking = true;
    record.members = {"nodediff.074", "README.1ST", "FILE_ID.DIZ"};
    record.set_aside = {{".korven.old.readme.1st", "readme.1st"}, {".korven.old.nodelist.074", "nodelist.074"}};
    record.added = {"README.1ST"};
    auto parsed = files::parse_record(korven::record_text(record), files::WorkArea{});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->unpacking);
    EXPECT_EQ(parsed->members, record.members);
    EXPECT_EQ(parsed->set_aside, record.set_aside);
    EXPECT_EQ(parsed->added, record.added);
}

// The "before" lines must be accepted without their names turning up in members, and the "aside"
// line must still give its pair, the hidden name first and the file's own name second.
TEST(Record, AnOlderKorvensUnpackingRecordIsRead) {
    auto parsed = files::parse_record(
        "undo\nunpacking\nbefore nodelist.067\nbefore nodediff.Z74\naside .korven.old.nodediff.074 nodediff.074\n",
        files::WorkArea{});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->unpacking);
    EXPECT_TRUE(parsed->members.empty());
    EXPECT_EQ(parsed->set_aside,
              (std::vector<std::pair<std::string, std::string>>{{".korven.old.nodediff.074", "nodediff.074"}}));
}

}  // namespace
