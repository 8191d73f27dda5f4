// One file per name, as on DOS, on a host whose file names tell case apart:
// after every run the nodelist directory holds exactly the old state or
// exactly the new one. Each table pins the directory afterwards, the status
// and the console.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;
using harness::korven_banner;
using harness::mirask_banner;
// The first line that a nodelist shares word for word with a nodediff made for it. The strings
// below are built from it at namespace scope, which is initialised from top to bottom within one
// source file, so it has to stay above them.
const std::string head = ";A Test Nodelist -- Day number 067 : 12345\r\n";
// Two lines in all, the head and one node. The counts in the C commands of the nodediffs below
// depend on that number.
const std::string old_list = head + ",1,Alpha\r\n";
// C2 copies both lines of old_list and A1 adds the one line that follows it. A third line in
// old_list would need C3 here, and fresh_list would change with it.
const std::string fresh_diff = head + "C2\r\nA1\r\n,2,Beta\r\n";
// The closing byte 1A is not in old_list or in the nodediff, so a comparison with this string also
// pins that korven ends the new list with it.
const std::string fresh_list = old_list + ",2,Beta\r\n\x1A";
// It names day 067 just as head does, but the rest of the line differs, so what gets it refused is
// the text of the line and not the day number.
const std::string stale_diff = ";A Nodelist of a Year Ago -- Day number 067 : 54321\r\nD9\r\n";
// A reference and not a copy: binding it reads no characters, so it does not matter whether the
// harness's string is initialised before or after the strings here.
const std::string& ann = harness::announce_074;

bool have_zip() { return harness::have("zip"); }

std::string zip_of(const Files& members) { return harness::archive_of("zip", members); }

using Case = harness::DirectoryCase;

// In a case, an empty set of files for the state afterwards means that the directory must be just
// as it was before the run. The failing cases below rely on that instead of repeating their input.
void run_case(const char* program, const std::string& banner, const Case& c) {
    harness::run_directory_case(program, banner, c);
}

void korven_cases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) run_case(KORVEN_BIN, korven_banner, c);
}

// The console shows the name of korven's own copy of the archive, not that of the archive. There
// is no line feed at the end, because callers continue with the "extracted" lines, each of which
// begins with one.
std::string pkunzip_line(const std::string& archive) {
    return "\npkunzip -o <dir>/.korven.copy." + archive + " <dir>/";
}

// The stale nodediff would end the run as not in sequence, so status 0 together with fresh_list
// shows that the archive's member was the one applied.
TEST(OneName, TheUnpackedNodediffIsTheOneAppliedAndAStaleOneGoes) {
    if (!have_zip()) GTEST_SKIP() << "needs zip";
    // The member is in upper case and the plain file in the first case in lower case, so on a host
    // that tells case apart, unpacking alone would leave two files that answer to one name.
    const std::string zip = zip_of({{"NODEDIFF.074", fresh_diff}});
    // After a good run the old nodelist and the nodediff are gone and the archive stays; with -d
    // the archive goes too. The second case lays down the stale nodediff in both spellings, and
    // neither may outlive the run.
    korven_cases({
        {"a stale plain nodediff beside the archive",
         {{"nodelist.067", old_list}, {"nodediff.074", stale_diff}, {"nodediff.Z74", zip}},
         {},
         0,
         pkunzip_line("nodediff.Z74") + "\n  extracted NODEDIFF.074\n" + ann + "done!\n",
         {{"nodelist.074", fresh_list}, {"nodediff.Z74", zip}}},
        {"the same with -d",
         {{"nodelist.067", old_list},
          {"NODEDIFF.074", stale_diff},
          {"nodediff.074", stale_diff},
          {"nodediff.Z74", zip}},
         {"-d"},
         0,
         pkunzip_line("nodediff.Z74") + "\n  extracted NODEDIFF.074\n" + ann + "done!\n",
         {{"nodelist.074", fresh_list}}},
    });
}

TEST(OneName, ANameThatAnswersToTwoFilesStopsTheRunBeforeAnythingChanges) {
    // Where the announcement stands shows how far a run came. Two nodediffs are noticed after the
    // step is announced, while doubled nodelists or archives stop the run before it. The archives
    // here hold just "PK", and no unpacker line is expected. The messages list the spellings in
    // byte order, capitals first.
    korven_cases({
        {"two nodediffs of one name",
         {{"nodelist.067", old_list}, {"nodediff.074", fresh_diff}, {"NODEDIFF.074", stale_diff}},
         {},
         1,
         ann +
             "nodediff.074 is 2 files!\n  <dir>/NODEDIFF.074 and <dir>/nodediff.074: more than one file of that name\n",
         {}},
        {"three old nodelists of one name",
         {{"nodelist.067", old_list},
          {"NODELIST.067", old_list},
          {"Nodelist.067", old_list},
          {"nodediff.074", fresh_diff}},
         {},
         1,
         "nodelist.067 is 3 files!\n"
         "  <dir>/NODELIST.067, <dir>/Nodelist.067 and <dir>/nodelist.067: more than one file of that name\n",
         {}},
        {"two old nodelists of one name beside an archive: the unpacker never runs",
         {{"nodelist.067", old_list}, {"NODELIST.067", old_list}, {"nodediff.Z74", "PK"}},
         {},
         1,
         "nodelist.067 is 2 files!\n  <dir>/NODELIST.067 and <dir>/nodelist.067: more than one file of that name\n",
         {}},
        {"two archives of one name",
         {{"nodelist.067", old_list}, {"nodediff.Z74", "PK"}, {"nodediff.z74", "PK"}},
         {},
         1,
         "nodediff.Z74 is 2 files!\n  <dir>/nodediff.Z74 and <dir>/nodediff.z74: more than one file of that name\n",
         {}},
    });
}

// Both readers print their usual opening before the error: teblon the list's name, mirask the net
// it looks for. The detail after that is the same text for both.
TEST(OneName, TeblonAndMiraskStopAtANewestNodelistOfTwoFiles) {
    const Files two{{"nodelist.074", old_list}, {"NODELIST.074", old_list}};
    const std::string detail =
        "nodelist.074 is 2 files!\n  <dir>/NODELIST.074 and <dir>/nodelist.074: more than one file of that name\n";
    run_case(TEBLON_BIN, harness::teblon_banner, {"teblon", two, {}, 1, "\nnodelist.074\n" + detail, {}});
    run_case(MIRASK_BIN, mirask_banner, {"mirask", two, {"1:2"}, 1, "\nLooking for Net 1:2...\n" + detail, {}});
}

// An archive's extension keeps two digits of the day, so Z46 stands beside nodediff.346 whatever
// year it comes from. The cases show a member of the right name with the wrong contents, then a
// member of the wrong name without and with a plain nodediff to fall back on.
TEST(OneName, AFailedRunAfterTheUnpackLeavesExactlyWhatLayThere) {
    if (!have_zip()) GTEST_SKIP() << "needs zip";
    // The member answers to nodediff.346 in another case, so unpacking puts it in the place of the
    // good nodediff, which has to be back once the run has failed.
    const std::string year_ago = zip_of({{"NODEDIFF.346", stale_diff}});
    // The member is the step after fresh_diff's, whole for the list that one gives.
    const std::string next_diff = head + "C3\r\nA1\r\n,3,Gamma\r\n";
    // The archive is named for day 346 but its member for 353, one step of seven days later. C3 in
    // the member counts the head, Alpha and the Beta line that fresh_diff adds; the head still
    // matches because fresh_diff copies it unchanged.
    const std::string other_name = zip_of({{"nodediff.353", next_diff}});
    const std::string ann346 = "\nnodelist.339+nodediff.346=nodelist.346\n";
    // In the last case one run takes two steps: 339 to 346 with the plain nodediff, then 346 to
    // 353 with the unpacked member. The list for 346 is an intermediate one and is not there at
    // the end. The second case has no plain nodediff, so it fails and the member 353 must be gone
    // again.
    korven_cases({
        {"a leftover archive of a year ago over the good nodediff",
         {{"nodelist.339", old_list}, {"nodediff.346", fresh_diff}, {"NODEDIFF.Z46", year_ago}},
         {},
         1,
         pkunzip_line("NODEDIFF.Z46") + "\n  extracted NODEDIFF.346\n" + ann346 +
             "files not in sequence!\n  <dir>/nodelist.339: " + head.substr(0, head.size() - 2) +
             "\n  <dir>/NODEDIFF.346: " + stale_diff.substr(0, stale_diff.find('\r')) +
             "\n  the nodediff applies to the nodelist whose first line it copies\n",
         {}},
        {"an archive whose member has another name",
         {{"nodelist.339", old_list}, {"nodediff.Z46", other_name}},
         {},
         1,
         pkunzip_line("nodediff.Z46") + "\n  extracted nodediff.353\n" + ann346 +
             "nodediff.346 not found!\n  looked for nodediff.346, nodediff.Z46, nodediff.A46, nodelist.Z46 and "
             "nodelist.A46 in <dir>/\n"
             "  nodediff.Z46 lies there, but unpacking it left no nodediff.346\n",
         {}},
        {"an archive whose member has another name, the plain nodediff comes back and is used; the member is "
         "the next step",
         {{"nodelist.339", old_list}, {"nodediff.346", fresh_diff}, {"nodediff.Z46", other_name}},
         {},
         0,
         pkunzip_line("nodediff.Z46") + "\n  extracted nodediff.353\n" + ann346 +
             "\nnodelist.346+nodediff.353=nodelist.353\ndone!\n",
         {{"nodelist.353", old_list + ",2,Beta\r\n,3,Gamma\r\n\x1A"}, {"nodediff.Z46", other_name}}},
    });
}

// Each member whose name answers to a file that lies there: after a failed
// run the directory is exactly what it was, after a good one exactly what
// the unpacker and the run make of it.
TEST(OneName, EveryFileAMemberWouldReplaceIsSetAsideUntilTheRunIsDecided) {
    if (!have_zip()) GTEST_SKIP() << "needs zip";
    struct Row {
        const char* name;
        Files lying_there;  // besides the old nodelist and the archive
        Files members;      // besides the nodediff
        Files kept;         // after a good run, besides the new nodelist and the archive
    };
    // The first row differs from the operator's file in case alone, and other.txt, which no member
    // answers to, must come through both runs untouched. The second row has the same spelling on
    // both sides, and its day 060 is not the 074 that this run applies, so a good run leaves the
    // archive's version lying there.
    const Row rows[] = {
        {"a case variant of an operator's file",
         {{"notes.txt", "mine"}, {"other.txt", "mine too"}},
         {{"NOTES.TXT", "theirs"}},
         {{"NOTES.TXT", "theirs"}, {"other.txt", "mine too"}}},
        {"a member of another nodediff name",
         {{"nodediff.060", "an old one"}},
         {{"nodediff.060", "the archive's"}},
         {{"nodediff.060", "the archive's"}}},
    };
    // Both quoted lines are cut before their CR LF. The nodediff appears as NODEDIFF.074 because
    // the message uses the spelling of the member as it was unpacked.
    const std::string not_in_sequence =
        "files not in sequence!\n  <dir>/nodelist.067: " + head.substr(0, head.size() - 2) +
        "\n  <dir>/NODEDIFF.074: " + stale_diff.substr(0, stale_diff.find('\r')) +
        "\n  the nodediff applies to the nodelist whose first line it copies\n";
    for (const auto& r : rows) {
        // The two runs differ in the contents of the nodediff member alone. The refusal therefore
        // comes after the unpacking, when the operator's files have already been replaced and must
        // be brought back.
        for (bool good : {false, true}) {
            Files members = r.members;
            members["NODEDIFF.074"] = good ? fresh_diff : stale_diff;
            const std::string zip = zip_of(members);
            std::string extracted;
            // The expected lines come in the order in which Files iterates, so this holds as long
            // as the unpacker reports the members in that same order.
            for (const auto& [name, bytes] : members) extracted += "\n  extracted " + name;
            Files before = r.lying_there;
            before["nodelist.067"] = old_list;
            before["nodediff.Z74"] = zip;
            // The old nodelist and NODEDIFF.074 are left out here, since a good run uses them up.
            Files after = r.kept;
            after["nodelist.074"] = fresh_list;
            after["nodediff.Z74"] = zip;
            // The case is given a pointer into this string, so it needs a variable that lives
            // until korven_cases returns.
            std::string name = std::string(r.name) + (good ? ", a good run" : ", a failed run");
            korven_cases({{name.c_str(),
                           before,
                           {},
                           good ? 0 : 1,
                           pkunzip_line("nodediff.Z74") + extracted + "\n" + ann + (good ? "done!\n" : not_in_sequence),
                           good ? after : Files{}}});
        }
    }
}

TEST(OneName, AnArchiveWithAMemberOverItselfOrOverKorvensOwnFilesIsNotUnpacked) {
    if (!have_zip()) GTEST_SKIP() << "needs zip";
    // The member's z is in lower case and the archive's Z in upper case, so the clash is found
    // only if names are compared without case. The record's name in the next archive is varied in
    // the same way.
    const std::string over_itself = zip_of({{"NODEDIFF.074", fresh_diff}, {"nodediff.z74", "PK"}});
    const std::string over_record = zip_of({{"NODEDIFF.074", fresh_diff}, {".Korven.rec", "commit\n"}});
    // A member named like a nodelist would be taken for the newest one by
    // teblon and mirask while it lies there; one with no DOS name is no
    // name the record holds.
    const std::string over_old = zip_of({{"NODEDIFF.074", fresh_diff}, {"NODELIST.067", "the archive's"}});
    const std::string over_new = zip_of({{"NODEDIFF.074", fresh_diff}, {"NODELIST.074", "the archive's"}});
    // ReadMeFirst has eleven characters before the dot, where a DOS name has room for eight.
    const std::string long_name = zip_of({{"NODEDIFF.074", fresh_diff}, {"ReadMeFirst.txt", "read me"}});
    // The refusal rests on the member names and comes before unpacking: no unpacker line and no
    // announcement is expected. A usable plain nodediff does not save the run either, as the case
    // with the archive's own name shows.
    korven_cases({
        {"a member named like the old nodelist",
         {{"nodelist.067", old_list}, {"nodediff.Z74", over_old}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/nodediff.Z74: its member NODELIST.067 would be taken for the newest "
         "nodelist while it is unpacked\n",
         {}},
        {"a member named like the new nodelist",
         {{"nodelist.067", old_list}, {"nodediff.Z74", over_new}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/nodediff.Z74: its member NODELIST.074 would be taken for the newest "
         "nodelist while it is unpacked\n",
         {}},
        {"a member whose name is no 8.3 name",
         {{"nodelist.067", old_list}, {"readme.txt", "mine"}, {"nodediff.Z74", long_name}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/nodediff.Z74: its member ReadMeFirst.txt has no DOS name (8.3), "
         "which korven records\n",
         {}},
        {"a member of the archive's own name",
         {{"nodelist.067", old_list}, {"nodediff.074", fresh_diff}, {"nodediff.Z74", over_itself}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/nodediff.Z74: its member nodediff.z74 would be put over the archive "
         "itself\n",
         {}},
        {"a member of korven's record's name",
         {{"nodelist.067", old_list}, {"nodediff.Z74", over_record}},
         {},
         1,
         "\nnodediff.Z74 not unpacked!\n  <dir>/nodediff.Z74: its member .Korven.rec would be put over a file of "
         "korven's own\n",
         {}},
    });
}

TEST(OneName, OnlyKorvensOwnLeftoversAreEverRemoved) {
    // The inputs are good in each case, so the leftover alone decides the outcome. In the damaged
    // record the first line, "undo", is a valid one, yet the second makes korven refuse the whole
    // record instead of acting on the part it can read.
    korven_cases({
        {"the operator's korven.tmp stays",
         {{"nodelist.067", old_list}, {"nodediff.074", fresh_diff}, {"korven.tmp", "mine"}, {"KORVEN.TMP", "mine too"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", fresh_list}, {"korven.tmp", "mine"}, {"KORVEN.TMP", "mine too"}}},
        {"a record korven cannot read stops the run before anything changes",
         {{"nodelist.067", old_list}, {"nodediff.074", fresh_diff}, {".korven.rec", "undo\nsomething else\n"}},
         {},
         1,
         "\n.korven.rec damaged!\n  <dir>/.korven.rec: line 2: \"something else\" is no line of a record\n"
         "  korven changed nothing and finishes no record it cannot trust: put back by hand what it names "
         "(.korven.old.NAME is NAME set aside), then delete it\n",
         {}},
        {"a half-written list of a killed run goes",
         {{"nodelist.067", old_list}, {"nodediff.074", fresh_diff}, {".korven.new", "half a list"}},
         {},
         0,
         ann + "done!\n",
         {{"nodelist.074", fresh_list}}},
    });
}

TEST(OneName, TheNewNodelistReplacesEveryFileOfItsName) {
    // C2 copies both lines of old_list and adds nothing, so the new list is old_list plus the
    // closing byte 1A.
    const std::string d = head + "C2\r\n";
    // Day 362 plus 7 is 369, which is day 4 of the next year after 365 days. Two files named for
    // the list to be made are no error, unlike two input files of one name. In the second case 07B
    // counts as newer than 07a, although by bytes B sorts before a; the other list, 07a, stays.
    korven_cases({
        {"a stale NODELIST.004 at the turn of the year",
         {{"nodelist.362", old_list}, {"nodediff.004", d}, {"NODELIST.004", "stale"}, {"nodelist.004", "stale too"}},
         {},
         0,
         "\nnodelist.362+nodediff.004=nodelist.004\ndone!\n",
         {{"nodelist.004", old_list + "\x1A"}}},
        {"day numbers compare without case; the names made are lower case",
         {{"nodelist.07a", "a"}, {"NODELIST.07B", old_list}, {"NODEDIFF.014", d}},
         {},
         0,
         "\nnodelist.07b+nodediff.014=nodelist.014\ndone!\n",
         {{"nodelist.07a", "a"}, {"nodelist.014", old_list + "\x1A"}}},
    });
}

TEST(OneName, MiraskWritesItsExtractInLowerCaseInPlaceOfEveryFileOfItsName) {
    SKIP_FOR_WINDOWS_PROGRAMS(
        "wine serves a case-sensitive file system; on Windows the file system holds one file per name itself");
    // Net 2 is the last in the list, so its extract runs from the Host line to the end of the
    // file.
    const std::string list = head + "Zone,1,Zone_One\r\nHost,2,Net_2\r\n,1,Alpha\r\n";
    // The extract takes its day from the nodelist's name but in lower case: NODELIST.07A gives
    // 1_2.07a, and the old 1_2.07A goes. The nodelist keeps its own spelling. The two trailing
    // lists of a case name the FIFOs and the directories to be made beside the files.
    const Case cases[] = {
        {"a day number with a letter, an old extract in upper case",
         {{"NODELIST.07A", list}, {"1_2.07A", "old"}},
         {"1:2"},
         0,
         "\nLooking for Net 1:2...\nwriting...  done!\n",
         {{"NODELIST.07A", list}, {"1_2.07a", "Host,2,Net_2\r\n,1,Alpha\r\n"}}},
        {"a directory of the extract's name",
         {{"nodelist.074", list}},
         {"1:2"},
         1,
         "\nLooking for Net 1:2...\n1_2.074 not opened!\n  <dir>/1_2.074: Is a directory\n",
         {},
         {},
         {"1_2.074"}},
    };
    for (const auto& c : cases) run_case(MIRASK_BIN, mirask_banner, c);
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, and here nobody
// does. A program that did so would hang instead of failing with a message.
TEST(OneName, OnlyRegularFilesAreOpenedAndNothingWaitsOnAFifo) {
    SKIP_FOR_WINDOWS_PROGRAMS("FIFOs");
    const Files inputs{{"nodelist.067", old_list}, {"nodediff.074", fresh_diff}};
    // The first two cases put something other than a file where the nodediff is read, the last two
    // where the new nodelist is to go. NODELIST.074 in upper case still blocks nodelist.074, and
    // the message gives the spelling found on disk, since that is what the operator has to move.
    korven_cases({
        {"a FIFO for the nodediff",
         {{"nodelist.067", old_list}},
         {},
         1,
         ann + "nodediff.074 not found!\n  <dir>/nodediff.074: not a regular file\n",
         {},
         {"nodediff.074"}},
        {"a directory for the nodediff",
         {{"nodelist.067", old_list}},
         {},
         1,
         ann + "nodediff.074 not found!\n  <dir>/nodediff.074: Is a directory\n",
         {},
         {},
         {"nodediff.074"}},
        {"a directory of the new nodelist's name, at the opening step",
         inputs,
         {},
         1,
         ann + "nodelist.074 not opened!\n  <dir>/NODELIST.074: Is a directory\n"
               "  only files are set aside while korven works: move NODELIST.074 elsewhere\n",
         {},
         {},
         {"NODELIST.074"}},
        {"a FIFO of the new nodelist's name",
         inputs,
         {},
         1,
         ann + "nodelist.074 not opened!\n  <dir>/nodelist.074: not a regular file\n"
               "  only files are set aside while korven works: move nodelist.074 elsewhere\n",
         {},
         {"nodelist.074"}},
    });
}

TEST(OneName, ACountBelowOneIsNoCommandWhateverItsSize) {
    korven_cases({
        {"the least 64-bit count",
         {{"nodelist.067", old_list}, {"nodediff.074", head + "D-9223372036854775808\r\nC2\r\n"}},
         {},
         1,
         ann + harness::not_applied(harness::no_command(2, "D-9223372036854775808")),
         {}},
        {"a count beyond it",
         {{"nodelist.067", old_list}, {"nodediff.074", head + "A-99999999999999999999999\r\nC2\r\n"}},
         {},
         1,
         ann + harness::not_applied(harness::no_command(2, "A-99999999999999999999999")),
         {}},
    });
}

}  // namespace
