// KORVEN taking a compressed full nodelist where the next week's nodediff
// is missing: the week after, a missed week, the turn of the year, another
// network's base name, and the archives it refuses.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;
using Case = harness::DirectoryCase;

// The CRC in the first line covers data alone, so neither the day nor a "\x1A" appended to the
// result changes it. Day "344" gives ";A Test Nodelist -- Day number 344 : ", the CRC and CR LF,
// then the data.
std::string with_crc(const std::string& day, const std::string& data) {
    return harness::with_crc(";A Test Nodelist -- Day number " + day, data);
}

const std::string old_list = with_crc("344", "Zone,21,Zone_21\r\n,1,Alpha\r\n");
// The end byte is added after the CRC is taken, so it lies outside the sum; the tests below that
// cut this string count on it being the last byte.
const std::string full_358 = with_crc("358", "Zone,21,Zone_21\r\n,1,Alpha\r\n,3,Gamma\r\n") + "\x1A";
const std::string full_002 = with_crc("002", "Zone,21,Zone_21\r\n,2,New_Year\r\n");  // no end byte: kept so
const std::string list_351 = with_crc("351", "Zone,21,Zone_21\r\n,1,Alpha\r\n,2,Beta\r\n") + "\x1A";
// A nodediff opens with the first line of the list it applies to. Of old_list's three lines, D1
// drops the first and A1 puts day 351's in its place, C2 copies the Zone line and Alpha, and the
// last A1 adds Beta. The constants it is cut from must stay defined above it, as they are
// initialized in order.
const std::string diff_351 = old_list.substr(0, old_list.find('\n') + 1) + "D1\r\nA1\r\n" +
                             list_351.substr(0, list_351.find('\n') + 1) + "C2\r\nA1\r\n,2,Beta\r\n";

class FullList : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without either tool
        // reports skipped tests, not failed ones.
        if (!harness::have("zip") || !harness::have("arc")) GTEST_SKIP() << "needs zip and arc";
    }
};

// Returns the archive's bytes, not a path. A test that expects an archive to be left in place must
// compare with the very string it wrote, not with a second call's.
std::string zip(const Files& members) { return harness::archive_of("zip", members); }

// korven -d over the archive refuses it with the message (after the banner)
// and leaves the directory as it was.
void expect_refused(const std::string& archive, const std::string& err);

// What korven shows of an unpacking, before its announcement.
std::string unpacking(const std::string& archive, const std::string& member, const char* kind = "pkunzip -o") {
    // The "<dir>" marks stay in the text until with_dir puts the scratch directory's path there,
    // just before the comparison.
    return "\n" + std::string(kind) + " <dir>/.korven.copy." + archive + " <dir>/\n  extracted " + member + "\n";
}

TEST_F(FullList, IsTakenWhenTheNextNodediffIsMissing) {
    const std::string z58 = zip({{"NODELIST.358", full_358}});
    // Made once: zip stamps each archive with the second it was made in.
    const std::string z51 = zip({{"NODELIST.351", list_351}});
    const std::string a58 = harness::archive_of("arc", {{"NODELIST.358", full_358}});
    const std::string ann = "\nnodelist.344+nodelist.z58=nodelist.358\ndone!\n";
    // A row gives the files before, the arguments, the exit status, the text on standard error and
    // the files after; an empty last field means that the directory stays as it was. The old list
    // goes in each row that succeeds, the archive taken only with -d. Days are read from file
    // names: old_list also serves as nodelist.360, and full_358 as the member NODELIST.351,
    // whatever day their first lines name.
    Case cases[] = {
        {"the week after",
         {{"nodelist.344", old_list}, {"NODELIST.Z58", z58}},
         {},
         0,
         unpacking("NODELIST.Z58", "NODELIST.358") + ann,
         {{"nodelist.358", full_358}, {"NODELIST.Z58", z58}}},
        {"ARC, with -d",
         {{"nodelist.344", old_list}, {"nodelist.a58", a58}},
         {"-d"},
         0,
         unpacking("nodelist.a58", "NODELIST.358", "pkunpak -r") + "\nnodelist.344+nodelist.a58=nodelist.358\ndone!\n",
         {{"nodelist.358", full_358}}},
        {"a missed week: the nodediff of that week was never there; its successor stays",
         {{"NODELIST.337", with_crc("337", "")},
          {"nodediff.351", "a later week"},
          {"NODELIST.Z51", zip({{"NODELIST.351", full_358}})}},
         {"-d"},
         0,
         unpacking("NODELIST.Z51", "NODELIST.351") + "\nnodelist.337+nodelist.z51=nodelist.351\ndone!\n",
         {{"nodelist.351", full_358}, {"nodediff.351", "a later week"}}},
        {"the newest of two full lists; the older archive stays",
         {{"nodelist.344", old_list}, {"NODELIST.Z51", z51}, {"NODELIST.Z58", z58}},
         {"-d"},
         0,
         unpacking("NODELIST.Z58", "NODELIST.358") + ann,
         {{"nodelist.358", full_358}, {"NODELIST.Z51", z51}}},
        {"the turn of the year: .Z02 after day 360",
         {{"nodelist.360", old_list}, {"NODELIST.Z02", zip({{"NODELIST.002", full_002}})}},
         {"-d"},
         0,
         unpacking("NODELIST.Z02", "NODELIST.002") + "\nnodelist.360+nodelist.z02=nodelist.002\ndone!\n",
         {{"nodelist.002", full_002}}},
        {"the archive of the list in place, and older ones, are no newer list",
         {{"nodelist.344", old_list}, {"NODELIST.Z44", "old"}, {"NODELIST.Z37", "older"}},
         {},
         1,
         "\nnodelist.344+nodediff.351=nodelist.351\nnodediff.351 not found!\n  looked for nodediff.351, "
         "nodediff.Z51, nodediff.A51, nodelist.Z51 and nodelist.A51 in <dir>/\n",
         {}},
    };
    // The runner gives each row a fresh directory, points TAVO at it, puts the banner before the
    // expected text and also checks that standard output is empty.
    for (const auto& c : cases) harness::run_directory_case(KORVEN_BIN, harness::korven_banner, c);
}

TEST_F(FullList, TheNodediffWinsAndTheFullListIsTheStepAfterIt) {
    harness::ScratchDir dir;
    const std::string z58 = zip({{"NODELIST.358", full_358}});
    harness::write_file(dir / "nodelist.344", old_list);
    harness::write_file(dir / "nodediff.351", diff_351);
    harness::write_file(dir / "NODELIST.Z58", z58);
    // TAVO has to be set by hand here, since this test does not go through run_directory_case.
    const harness::Invocation korven{KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}}, ""};
    auto run = harness::run(korven);
    EXPECT_EQ(run.status, 0) << harness::visible(run.err);
    // Both steps belong to one run: one banner, and one "done!" after the last step. 344 becomes
    // 351 by the nodediff, and only then is the archive unpacked to give 358.
    EXPECT_EQ(run.err, harness::with_dir(harness::korven_banner + "\nnodelist.344+nodediff.351=nodelist.351\n" +
                                             unpacking("NODELIST.Z58", "NODELIST.358") +
                                             "\nnodelist.351+nodelist.z58=nodelist.358\ndone!\n",
                                         dir.path()));
    // The whole directory is compared, so this also shows that the intermediate nodelist.351, the
    // nodediff and the archive are gone.
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.358", full_358}}));
}

TEST_F(FullList, OfAnotherNetwork) {
    const std::string z58 = zip({{"FSXNET.358", full_358}});
    // Made once: zip stamps each archive with the second it was made in.
    const std::string fido_z58 = zip({{"NODELIST.358", "fido"}});
    // The other network's archive carries the same .Z58 and lies in the same directory; it must
    // survive even -d. Names are found in upper case, and the new list is written in lower case.
    Case c{"fsxnet, whatever the case",
           {{"FSXNET.344", old_list}, {"FSXNET.Z58", z58}, {"NODELIST.Z58", fido_z58}},
           {"-d"},
           0,
           unpacking("FSXNET.Z58", "FSXNET.358") + "\nfsxnet.344+fsxnet.z58=fsxnet.358\ndone!\n",
           {{"fsxnet.358", full_358}, {"NODELIST.Z58", fido_z58}}};
    // Setting the environment here does not lose TAVO, which the runner adds to its own copy.
    c.environment = {{"TAVO_LIST", "FsxNet"}};
    harness::run_directory_case(KORVEN_BIN, harness::korven_banner, c);
}

TEST_F(FullList, IsRefusedUnlessItIsTheWholeListOfItsDay) {
    const std::string hint =
        "  a full nodelist's archive holds one member, the nodelist of the day whose last two digits it is named "
        "with\n";
    // For refusals made before unpacking, hence no unpacker line in the text. Rows whose fault
    // shows only in the unpacked list build their text from unpacking() instead.
    auto refused = [&](const std::string& why) {
        return "\nNODELIST.Z58 not unpacked!\n  <dir>/NODELIST.Z58: " + why + "\n" + hint;
    };
    // Cuts CR, LF and the end byte, then puts them back behind an X: ",3,Gamma" becomes
    // ",3,GammaX" while the first line keeps the CRC of the unchanged data.
    const std::string damaged_crc = full_358.substr(0, full_358.size() - 3) + "X\r\n\x1A";
    const std::string first_line = damaged_crc.substr(0, damaged_crc.find('\n') + 1);
    // The final 1 leaves out the end byte, so that data_crc is the sum korven reports for the
    // damaged list.
    const std::string data = damaged_crc.substr(first_line.size(), damaged_crc.size() - first_line.size() - 1);
    const std::string data_crc = harness::crc_field(data);
    struct Row {
        const char* name;
        std::string archive;
        std::string err;
    };
    // The archive is named .Z58 in all rows; what varies is its content. A zip's directory stands
    // at its end, so the first 60 bytes hold no list of members. Day 258 fits the digits 58 but is
    // not newer than 344, so korven goes on as if no archive were there. In the last row, size() -
    // 7 steps back over five digits and CR LF to the CRC in the first line.
    const Row rows[] = {
        {"damaged", zip({{"NODELIST.358", full_358}}).substr(0, 60), refused("damaged, its members cannot be listed")},
        {"another day", zip({{"NODELIST.351", full_358}}),
         refused("its member NODELIST.351 is the list of day 351, whose last two digits its name does not carry")},
        // As older archives are: a leftover of another year.
        {"a day no newer is passed over", zip({{"NODELIST.258", full_358}}),
         "\nnodelist.344+nodediff.351=nodelist.351\nnodediff.351 not found!\n  looked for nodediff.351, nodediff.Z51, "
         "nodediff.A51, nodelist.Z51 and nodelist.A51 in <dir>/\n"},
        {"another list", zip({{"FSXNET.358", full_358}}), refused("its member FSXNET.358 is no nodelist.NNN")},
        {"no day number", zip({{"NODELIST.3X8", full_358}}), refused("its member NODELIST.3X8 is no nodelist.NNN")},
        {"empty", zip({{"NODELIST.358", ""}}),
         unpacking("NODELIST.Z58", "NODELIST.358") +
             "\nnodelist.344+nodelist.z58=nodelist.358\nFAILED CHECK!\n  <dir>/NODELIST.358: no first line names its "
             "CRC\n  unpacked from NODELIST.Z58, it is no whole nodelist: fetch the archive again\n"},
        {"two members", zip({{"NODELIST.358", full_358}, {"README.TXT", "about"}}),
         refused("it holds 2 members, not one full nodelist")},
        {"its CRC fails", zip({{"NODELIST.358", damaged_crc}}),
         unpacking("NODELIST.Z58", "NODELIST.358") +
             "\nnodelist.344+nodelist.z58=nodelist.358\nFAILED CHECK!\n  <dir>/NODELIST.358: the first line names "
             "the CRC " +
             first_line.substr(first_line.size() - 7, 5) + ", the data gives " + data_crc +
             "\n  unpacked from NODELIST.Z58, it is no whole nodelist: fetch the archive again\n"},
    };
    for (const auto& r : rows) {
        // The checks sit in expect_refused, so without the row's name a failure would not tell
        // which row it came from.
        SCOPED_TRACE(r.name);
        expect_refused(r.archive, r.err);
    }
}

// What makes a full list a nodelist: a first line that names its CRC as the
// published lists do, the CRC, a Zone line, and a size no larger than any
// nodelist's, known before anything is unpacked.
TEST_F(FullList, IsRefusedUnlessItIsANodelist) {
    // These faults show after unpacking, so the text holds the unpacker's lines and the step's
    // announcement before the reason.
    auto failed = [](const std::string& why) {
        return unpacking("NODELIST.Z58", "NODELIST.358") +
               "\nnodelist.344+nodelist.z58=nodelist.358\nFAILED CHECK!\n  <dir>/NODELIST.358: " + why +
               "\n  unpacked from NODELIST.Z58, it is no whole nodelist: fetch the archive again\n";
    };
    const std::string zone_data = "Zone,21,Zone_21\r\n,1,Alpha\r\n";
    const std::string teblon_form = with_crc("358", zone_data);
    std::string no_colon = teblon_form;
    no_colon.erase(no_colon.find(" : "), 2);  // "358 NNNNN": teblon reads the CRC, no published list writes it so
    // The first line is 17 bytes and the NULs are 67108865, so the member has 67108882 bytes, just
    // past 64 MiB. A CRC that starts from 0 stays 0 over NULs, so the CRC check would let it pass
    // and the size has to stop it.
    const std::string bomb = ";A bomb : 00000\r\n" + std::string((64u << 20) + 1, '\0');
    struct Row {
        const char* name;
        std::string member;
        std::string err;
    };
    // Each member breaks one rule and keeps the ones checked before it: the list without a Zone
    // line, for example, has a correct CRC, so its refusal can come from nothing else.
    const Row rows[] = {
        {"a line of garbage", "garbage\r\n",
         failed("its first line, \"garbage\", names no CRC: a nodelist's ends in \": \" and five digits")},
        {"a CRC without its colon", no_colon,
         failed("its first line, \"" + no_colon.substr(0, no_colon.find('\r')) +
                "\", names no CRC: a nodelist's ends in \": \" and five digits")},
        {"no Zone line", with_crc("358", ",1,Alpha\r\n,3,Gamma\r\n") + "\x1A",
         failed("no line of it is a Zone line, and a full nodelist has one for every zone")},
        {"more than 64 MiB of NULs behind a first line whose CRC they give", bomb,
         "\nNODELIST.Z58 not unpacked!\n  <dir>/NODELIST.Z58: its member NODELIST.358 is " +
             std::to_string(bomb.size()) +
             " bytes, more than the 64 MiB that no nodelist reaches\n  a full nodelist's archive holds one member, the "
             "nodelist of the day whose last two digits it is named with\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        expect_refused(zip({{"NODELIST.358", r.member}}), r.err);
    }
    // The same list with its colon, Zone line and all, is taken.
    const std::string whole = zip({{"NODELIST.358", teblon_form}});
    // The counterpart to the rows above: it differs from no_colon by two characters, which pins
    // that refusal on the colon. It also has no end byte, so a list is taken without one.
    harness::run_directory_case(
        KORVEN_BIN, harness::korven_banner,
        {"a nodelist",
         {{"nodelist.344", old_list}, {"NODELIST.Z58", whole}},
         {},
         0,
         unpacking("NODELIST.Z58", "NODELIST.358") + "\nnodelist.344+nodelist.z58=nodelist.358\ndone!\n",
         {{"nodelist.358", teblon_form}, {"NODELIST.Z58", whole}}});
}

}  // namespace

namespace {

// This second unnamed namespace is the same one as above within this file, so this defines the
// function declared there.
void expect_refused(const std::string& archive, const std::string& err) {
    harness::ScratchDir dir;
    // readme.txt is a bystander: a refusal must not touch files that have nothing to do with the
    // list.
    const Files before{{"nodelist.344", old_list}, {"NODELIST.Z58", archive}, {"readme.txt", "mine"}};
    for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
    // With -d a successful run would delete the archive, so its survival here shows that a refused
    // one is kept.
    auto result = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    const std::string expected = harness::with_dir(harness::korven_banner + err, dir.path());
    // Both sides go through visible() so that a difference in control characters can be read in
    // the failure message.
    EXPECT_EQ(harness::visible(result.err), harness::visible(expected));
    // Equality of the whole directory also catches leftovers, such as the working copy of the
    // archive or a member unpacked before its check failed.
    EXPECT_EQ(harness::snapshot(dir.path()), before);
}

}  // namespace
