// The record of a run's changes, as the next run reads it back.
#include <gtest/gtest.h>

#include "korven/record.h"

namespace {

using korven::Record;

TEST(Record, ReadsBackWhatItWroteNamesWithBlanksIncluded) {
    Record record;
    record.unpacking = true;
    record.members = {"nodediff.074", "Read Me First.txt", "NODELIST.060"};
    record.set_aside = {{".korven.old.read me first.TXT", "read me first.TXT"},
                        {".korven.old.nodelist.060", "nodelist.060"},
                        {".korven.old. a  b ", " a  b "}};
    record.added = {"Read Me First.txt"};
    auto parsed = korven::parse_record(korven::record_text(record));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->unpacking);
    EXPECT_EQ(parsed->members, record.members);
    EXPECT_EQ(parsed->set_aside, record.set_aside);
    EXPECT_EQ(parsed->added, record.added);
}

TEST(Record, AnOlderKorvensUnpackingRecordIsRead) {
    auto parsed = korven::parse_record(
        "undo\nunpacking\nbefore nodelist.067\nbefore nodediff.Z74\naside .korven.old.nodediff.074 nodediff.074\n");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->unpacking);
    EXPECT_TRUE(parsed->members.empty());
    EXPECT_EQ(parsed->set_aside,
              (std::vector<std::pair<std::string, std::string>>{{".korven.old.nodediff.074", "nodediff.074"}}));
}

}  // namespace
