// KORVEN applies a nodediff only whole: cut short at any byte, damaged in
// its commands, or giving a list that fails the CRC its old list passed, it
// leaves every file of the directory as it was and says what is wrong.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;
using Case = harness::DirectoryCase;

const std::string& ann = harness::announce_074;

// Builds a list of first line and data, the first line ending in the CRC of the data as five
// digits and CR LF. Tests below count on this ending when they take the last seven bytes apart.
std::string with_crc(const std::string& day, const std::string& data) {
    return harness::with_crc(";A Whole Nodelist -- Day number " + day, data);
}

// The line end is part of the result, so it can stand as the first line of a nodediff unchanged.
// Without a line feed in the list, npos + 1 wraps to 0 and the result is empty.
std::string first_line_of(const std::string& list) { return list.substr(0, list.find('\n') + 1); }

// An old list whose CRC checks, and the nodediff that turns it into a new
// one whose CRC checks too.
const std::string old_list = with_crc("067", "Zone,1,Z\r\n,1,Alpha\r\n,2,Beta\r\n") + "\x1A";
// A nodediff opens with the first line of the list it applies to. This and the strings below are
// built in the order they stand, each from those above it.
const std::string head = first_line_of(old_list);
const std::string new_list = with_crc("074", "Zone,1,Z\r\n,1,Alpha\r\n,3,Gamma\r\n") + "\x1A";
const std::string new_head = first_line_of(new_list);
// D1 drops the old first line and A1 puts the new one in its place, C2 copies the Zone line and
// Alpha, D1 drops Beta and A1 adds Gamma. The copies and deletions come to 1 + 2 + 1 = 4, the
// whole old list, which is what a nodediff has to account for.
const std::string good_diff = head + "D1\r\nA1\r\n" + new_head + "C2\r\nD1\r\nA1\r\n,3,Gamma\r\n";

void run_case(const Case& c) { harness::run_directory_case(KORVEN_BIN, harness::korven_banner, c); }

TEST(WholeNodediff, IsApplied) {
    // The count may have zeros in front up to five digits in all, so C00004 copies the four lines
    // and gives the old list under its new name. In the last case the old list has no 0x1A, yet
    // the new one ends in it: the byte is written, not copied.
    const Case cases[] = {
        {"a nodediff of the published form",
         {{"nodelist.067", old_list}, {"nodediff.074", good_diff}},
         {"-d"},
         0,
         ann + "done!\n",
         {{"nodelist.074", new_list}}},
        {"with a 0x1A as its last byte",
         {{"nodelist.067", old_list}, {"nodediff.074", good_diff + "\x1A"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", new_list}}},
        {"with LF line ends",
         {{"nodelist.067", old_list},
          {"nodediff.074",
           [] {
               // The carriage returns go from the nodediff alone. The list expected is still
               // new_list with CR LF, so the added lines get their line ends anew, and the CRC
               // could not check otherwise.
               std::string lf = good_diff;
               std::erase(lf, '\r');
               return lf;
           }()}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", new_list}}},
        {"a count with zeros in front",
         {{"nodelist.067", old_list}, {"nodediff.074", head + "C00004\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", old_list}}},
        // A network whose lists never check is not held up by the check.
        {"a list that fails its CRC into another that fails it",
         {{"nodelist.067", ";A Test -- Day number 067 : 11111\r\n,1,A\r\n"},
          {"nodediff.074",
           ";A Test -- Day number 067 : 11111\r\nD1\r\nA1\r\n;A Test -- Day number 074 : 22222\r\n"
           "C1\r\n"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", ";A Test -- Day number 074 : 22222\r\n,1,A\r\n\x1A"}}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST(WholeNodediff, IsRefusedDamagedAndTheDirectoryStaysAsItWas) {
    // The four lines are the first line, Zone, Alpha and Beta; the 0x1A at the end counts as none.
    const std::string past_end = "goes past the end of nodelist.067, which holds 4 lines";
    struct Row {
        const char* name;
        std::string diff;
        std::string err;  // after the announcement
    };
    // A count is one to five digits from 1 to 32767, with no sign, blank or letter. Several rows
    // put a good C4 behind the bad command: were the bad one merely skipped, the rest would cover
    // the old list and be applied, so the refusal must come from the command itself. The places
    // given for a 0x1A are the bytes before it: the first line and the 4 of "C2\r\n", or 5 with
    // the C of the next command. One literal is split after \x1A because C is a hex digit.
    const Row rows[] = {
        {"its first line alone", head,
         harness::not_applied("its commands copy or delete 0 of the 4 lines of nodelist.067, and a nodediff takes "
                              "every one")},
        {"lines no command reaches", head + "C2\r\n",
         harness::not_applied("its commands copy or delete 2 of the 4 lines of nodelist.067, and a nodediff takes "
                              "every one")},
        {"C-1", head + "C-1\r\nC4\r\n", harness::not_applied(harness::no_command(2, "C-1"))},
        {"C0", head + "C0\r\nC4\r\n", harness::not_applied(harness::no_command(2, "C0"))},
        {"C+3", head + "C+3\r\nC1\r\n", harness::not_applied(harness::no_command(2, "C+3"))},
        {"C 6, a blank between", head + "C 6\r\n", harness::not_applied(harness::no_command(2, "C 6"))},
        {"a tab between", head + "C\t4\r\n", harness::not_applied(harness::no_command(2, "C\\x094"))},
        {"a blank after", head + "C4 \r\n", harness::not_applied(harness::no_command(2, "C4 "))},
        {"D without a count", head + "D\r\nC4\r\n", harness::not_applied(harness::no_command(2, "D"))},
        {"A0", head + "A0\r\nC4\r\n", harness::not_applied(harness::no_command(2, "A0"))},
        {"32768", head + "C32768\r\n", harness::not_applied(harness::no_command(2, "C32768"))},
        {"six digits", head + "C000004\r\n", harness::not_applied(harness::no_command(2, "C000004"))},
        {"a letter in the count", head + "C1O\r\n", harness::not_applied(harness::no_command(2, "C1O"))},
        {"C past the old list", head + "C5\r\n", harness::not_applied("C5 in its line 2 " + past_end)},
        {"D past the old list", head + "C3\r\nD2\r\n", harness::not_applied("D2 in its line 3 " + past_end)},
        {"an A without all its lines", head + "C4\r\nA2\r\n,9,New\r\n",
         harness::not_applied("A2 in its line 3 adds 2 lines, but the nodediff ends after 1 of them")},
        {"a command cut before its line end", head + "C4",
         harness::not_applied("it ends within its line 2, \"C4\", before the line's end: it is cut short")},
        {"a CR without its LF", head + "C4\r",
         harness::not_applied("it ends within its line 2, \"C4\\x0D\", before the line's end: it is cut short")},
        {"an added line cut before its line end", head + "C4\r\nA1\r\n,9,Ne",
         harness::not_applied("it ends within its line 4, before the line's end: it is cut short")},
        {"a stray 0x1A between lines",
         head + "C2\r\n\x1A"
                "C2\r\n",
         harness::not_applied("a 0x1A after its first " + std::to_string(head.size() + 4) +
                              " bytes ends its text, and more follow it")},
        {"a stray 0x1A in place of a byte", head + "C2\r\nC\x1A\r\n",
         harness::not_applied("a 0x1A after its first " + std::to_string(head.size() + 5) +
                              " bytes ends its text, and more follow it")},
        {"bytes after its last 0x1A", head + "C4\r\n\x1A\r\n",
         harness::not_applied("a 0x1A after its first " + std::to_string(head.size() + 4) +
                              " bytes ends its text, and more follow it")},
        // A line that begins with no command letter is refused as it always was.
        {"an empty line", head + "C2\r\n\r\nC2\r\n", "\nunexpected charachter \n\n"},
        {"a comment", head + ";A\r\nC4\r\n", "\nunexpected charachter ;\n"},
        {"a lower-case letter", head + "c4\r\n", "\nunexpected charachter c\n"},
        {"a blank first", head + " C4\r\n", "\nunexpected charachter  \n"},
    };
    // Each refusal must hold under -d too, with status 1 and its message straight after the
    // announcement.
    for (const auto& r : rows)
        run_case({r.name, {{"nodelist.067", old_list}, {"nodediff.074", r.diff}}, {"-d"}, 1, ann + r.err, {}});
}

TEST(WholeNodediff, NeverTurnsAListThatChecksIntoOneThatDoesNot) {
    // The advice is the same for each way the check can fail: the old list passes and is kept, and
    // the remedy is to fetch the nodediff again.
    const std::string advice =
        "  nodelist.067 passes teblon, and korven keeps it rather than put a damaged list in its place\n"
        "  fetch nodediff.074 again; if the network published nodelist.074 so, delete nodediff.074 and start again "
        "from the next full nodelist\n";
    // The last seven bytes of the first line are the five digits of the CRC and CR LF. Replacing
    // them changes the CRC named and leaves the rest of the line as it was.
    const std::string stale = new_head.substr(0, new_head.size() - 7) + "00000\r\n";  // another CRC
    // The data lines of new_list without first line and 0x1A, which is what the CRC is taken over.
    // The messages below name the CRC of this text.
    const std::string new_data = "Zone,1,Z\r\n,1,Alpha\r\n,3,Gamma\r\n";
    // Each nodediff here is sound in form, with commands that take all 4 old lines, so nothing but
    // the CRC can stop it. In the second, C3 keeps the old first line and with it the old CRC,
    // while Gamma replaces Beta in the data. The old list has to pass for this check to bite: one
    // that already fails is let through in IsApplied.
    const Case cases[] = {
        {"its added first line names another CRC",
         {{"nodelist.067", old_list},
          {"nodediff.074", head + "D1\r\nA1\r\n" + stale + "C2\r\nD1\r\nA1\r\n,3,Gamma\r\n"}},
         {},
         1,
         ann +
             "\nnodediff.074 not applied!\n  nodelist.074 as it gives it would fail teblon: its first line names the "
             "CRC 00000, its data gives " +
             harness::crc_field(new_data) + "\n" + advice,
         {}},
        {"a line of the old list changed on the way: the old list's first line kept",
         {{"nodelist.067", old_list}, {"nodediff.074", head + "C3\r\nD1\r\nA1\r\n,3,Gamma\r\n"}},
         {},
         1,
         ann +
             "\nnodediff.074 not applied!\n  nodelist.074 as it gives it would fail teblon: its first line names the "
             "CRC " +
             head.substr(head.size() - 7, 5) + ", its data gives " + harness::crc_field(new_data) + "\n" + advice,
         {}},
        {"its new first line names no CRC",
         {{"nodelist.067", old_list}, {"nodediff.074", head + "D4\r\nA1\r\nhello\r\n"}},
         {},
         1,
         ann +
             "\nnodediff.074 not applied!\n  nodelist.074 as it gives it would fail teblon: its first line names no "
             "CRC\n" +
             advice,
         {}},
    };
    for (const auto& c : cases) run_case(c);
}

const std::filesystem::path sample = std::filesystem::path(SUITE_SOURCE_DIR) / "sample";

// The sample's nodediff cut after every one of its bytes: each cut ends in
// the old state with its message; only the whole text, with its 0x1A or
// without, is applied.
TEST(WholeNodediff, CutAtEveryByteOfTheSampleIsRefused) {
    const std::string list = harness::read_file((sample / "nodelist.067").string());
    const std::string diff = harness::read_file((sample / "nodediff.074").string());
    // The cuts below stop short of this last byte. Losing it alone leaves the text whole, and the
    // end of the test expects that form to be applied.
    ASSERT_EQ(diff.back(), '\x1A');
    // The length of the first line with its line end. A shorter cut leaves a first line that
    // cannot match the old list's, which is a different refusal from those after it.
    const std::size_t first_line = diff.find('\n') + 1;
    const std::vector<std::size_t> cuts = harness::cuts_of(diff.size() - 1, first_line);
    std::size_t refused = 0;
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        harness::ScratchDir dir;
        // The map both fills the directory and serves as the state to compare with afterwards, so
        // a file added, removed or changed by the run shows up.
        const Files before{{"nodelist.067", list}, {"nodediff.074", diff.substr(0, cut)}};
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        auto result = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}}, ""});
        // ASSERT and not EXPECT: once a cut nodediff has been applied, the looks at its message
        // below mean nothing.
        ASSERT_EQ(result.status, 1) << harness::visible(result.err);
        ASSERT_EQ(harness::snapshot(dir.path()), before);
        // The banner and the announcement are taken off by their length, which leaves the message
        // proper at position 0.
        const std::string after_announcement = result.err.substr(harness::korven_banner.size() + ann.size());
        if (cut < first_line) {
            // rfind() with position 0 looks at the very start and nowhere else, so this asks
            // whether the message begins with the text.
            EXPECT_EQ(after_announcement.rfind("files not in sequence!\n", 0), 0u) << harness::visible(result.err);
        } else {
            // Not whole; or whole in form, cut after a command's last line
            // (the last A and its line gone), and then failing the CRC.
            EXPECT_EQ(after_announcement.rfind("\nnodediff.074 not applied!\n", 0), 0u) << harness::visible(result.err);
            // A cut in the form carries the hint that the file may still be arriving. A cut
            // between two complete commands may leave nothing wrong in the form, and then the CRC
            // has to catch it.
            const bool cut_short = after_announcement.ends_with(
                "\n  a nodediff still arriving is whole once it has come: run korven again then\n");
            const bool fails_crc = after_announcement.find(" as it gives it would fail teblon: ") != std::string::npos;
            EXPECT_TRUE(cut_short || fails_crc) << harness::visible(result.err);
        }
        ++refused;
    }
    EXPECT_EQ(refused, cuts.size());
    // The whole text without its 0x1A and with it. Here the new list is also given to the checking
    // program in the same directory, so the result is judged by more than korven's own status.
    for (std::size_t whole : {diff.size() - 1, diff.size()}) {
        SCOPED_TRACE(whole);
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.067", list);
        harness::write_file(dir / "nodediff.074", diff.substr(0, whole));
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, 0) << harness::visible(result.err);
        auto check = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(check.status, 0) << harness::visible(check.err);
    }
}

}  // namespace

namespace {

// The same rules hold for a nodediff unpacked from an archive: the archive
// and the directory stay as they were, the unpacked member goes.
TEST(WholeNodediff, UnpackedFromAnArchiveIsRefusedCutShortAlike) {
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    const std::string cut = good_diff.substr(0, good_diff.size() - 3);
    const std::string zipped = harness::archive_of("zip", {{"NODEDIFF.074", cut}});
    // The member is named in capitals and the archive in small letters, and the message gives the
    // member's path as it was unpacked. The archive must still be there afterwards and the member
    // must not, though its text was refused.
    run_case({"cut short in a ZIP archive",
              {{"nodelist.067", old_list}, {"nodediff.z74", zipped}},
              {"-d"},
              1,
              "\npkunzip -o <dir>/.korven.copy.nodediff.z74 <dir>/\n  extracted NODEDIFF.074\n" + ann +
                  "\nnodediff.074 not applied!\n  <dir>/NODEDIFF.074: it ends within its line 8, before the line's "
                  "end: it is cut short\n  a nodediff still arriving is whole once it has come: run korven again "
                  "then\n",
              {}});
}

}  // namespace
