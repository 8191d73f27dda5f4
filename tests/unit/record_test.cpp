// The record of a run's changes, as the next run reads it back.
#include <gtest/gtest.h>

#include "korven/record.h"

namespace {

using files::Record;

TEST(Record, ReadsBackWhatItWrote) {
    Record record;
    record.unpacking = true;
    record.members = {"nodediff.074", "README.1ST", "FILE_ID.DIZ"};
    record.set_aside = {{".korven.old.readme.1st", "readme.1st"}, {".korven.old.nodelist.074", "nodelist.074"}};
    record.added = {"README.1ST"};
    record.archive = "NODEDIFF.Z74";
    record.archive_size = 377;
    record.archive_hash = 18446744073709551615u;
    auto parsed = files::parse_record(korven::record_text(record), files::WorkArea{});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->unpacking);
    EXPECT_EQ(parsed->members, record.members);
    EXPECT_EQ(parsed->set_aside, record.set_aside);
    EXPECT_EQ(parsed->added, record.added);
    EXPECT_EQ(parsed->archive, record.archive);
    EXPECT_EQ(parsed->archive_size, record.archive_size);
    EXPECT_EQ(parsed->archive_hash, record.archive_hash);
}

// The archive's line is the archive's name, its size and hash, once; a
// record without one, an older korven's, names no archive.
TEST(Record, TheArchiveLineIsANameASizeAndAHashOnce) {
    const std::string head = "undo\nunpacking\nmember nodediff.074\n";
    for (const char* line : {"archive nodediff.Z74 12", "archive ../x.Z74 12 34", "archive nodediff.Z74 12 3x",
                             "archive nodediff.Z74 12 34 56", "archive nodediff.Z74 12 99999999999999999999"}) {
        SCOPED_TRACE(line);
        std::string why;
        EXPECT_FALSE(files::parse_record(head + line + "\n", files::WorkArea{}, &why));
        EXPECT_NE(why.find("is no archive's name, size and hash, once"), std::string::npos) << why;
    }
    EXPECT_FALSE(files::parse_record(head + "archive a.z74 1 2\narchive a.z74 1 2\n", files::WorkArea{}));
    auto without = files::parse_record(head, files::WorkArea{});
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->archive.empty());
}

// A record of korven's own form is read only whole, as written: a changed
// byte or a cut anywhere is damage, never an older korven's record.
TEST(Record, KorvensOwnFormIsReadOnlyWhole) {
    Record record;
    record.committed = true;
    record.new_nodelist = "nodelist.074";
    record.new_size = 60;
    record.used = {"nodelist.067", "nodediff.074"};
    const std::string text = korven::record_text(record);
    ASSERT_EQ(text.rfind("version 2\ncommit\n", 0), 0u);
    ASSERT_TRUE(files::parse_record(text, files::WorkArea{}));
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(files::parse_record(text.substr(0, cut), files::WorkArea{}));
        std::string changed = text;
        changed[cut] = static_cast<char>(changed[cut] ^ 0x20);
        EXPECT_FALSE(files::parse_record(changed, files::WorkArea{}));
    }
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
