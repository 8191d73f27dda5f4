// Every program that looks for the newest nodelist, on the lists of a
// network with base names of its own (TAVO_LIST, TAVO_DIFF), and the values
// of those variables that are no base name.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;
using Case = harness::DirectoryCase;
using Env = std::map<std::string, std::string>;

// The day goes into the title line only, so two lists with the same data and different days still
// differ in their first line, which is what ties a nodediff to its list.
std::string with_crc(const std::string& data, const std::string& day = "344") {
    return harness::with_crc(";A Test Nodelist -- Day number " + day, data);
}

const std::string body = "Zone,21,Zone_21\r\nHost,1,Net_1\r\n,1,Alpha\r\n";
const std::string old_list = with_crc(body);
// The first line with its line feed: find gives the position of the LF, and the 1 added takes it
// in. A nodediff opens with this line of the list it applies to.
const std::string head = old_list.substr(0, old_list.find('\n') + 1);
// The 0x1A stands at the end of a list that korven writes. The old list has none, and the nodediff
// does not carry it, so korven has to add it.
const std::string new_list = with_crc(body + ",2,Beta\r\n", "351") + "\x1A";
// Traced on old_list: D1 drops its first line, A1 puts in that of day 351, C3 copies the Zone,
// Host and Alpha lines, and the last A1 adds Beta. The copy count must follow body: one line more
// there would make it C4.
const std::string diff =
    head + "D1\r\nA1\r\n" + new_list.substr(0, new_list.find('\n') + 1) + "C3\r\nA1\r\n,2,Beta\r\n";

// The message for a value that is no base name; reason as the detail says it.
std::string not_valid(const std::string& variable, const std::string& value, const std::string& reason) {
    // Any variable other than TAVO_LIST gets the nodediff wording, so a third variable would need
    // a branch of its own.
    const std::string files =
        variable == "TAVO_LIST" ? "nodelists (nodelist for nodelist.NNN)" : "nodediffs (nodediff for nodediff.NNN)";
    return "\n" + variable + " not valid!\n  " + variable + "=" + value + ": " + reason + "\n  the base name of the " +
           files + ": 1 to 8 characters a DOS name may hold, without the dot and the day number\n";
}

// In each case that succeeds, the old list and the plain nodediff are gone afterwards although -d
// is not given; files of the other base name must come through unchanged.
TEST(BaseNames, KorvenBuildsTheListOfItsNetwork) {
    const Env fsx{{"TAVO_LIST", "fsxnet"}, {"TAVO_DIFF", "fsxdiff"}};
    const std::string ann = "\nfsxnet.344+fsxdiff.351=fsxnet.351\ndone!\n";
    // The number in a nodediff's name sets the name of the new list, while its first line decides
    // whether it fits. So fsxdiff.358, which opens with the line of day 344, gives fsxnet.358
    // although the text inside says 351. In the last case fsxdiff.358 opens with a foreign line,
    // and the run asks for 344 + 7 = 351 instead. The nodelist.350 beside fsxnet.344 would be the
    // newer list if its base name counted.
    Case cases[] = {
        {"lower-case files", {{"fsxnet.344", old_list}, {"fsxdiff.351", diff}}, {}, 0, ann, {{"fsxnet.351", new_list}}},
        {"upper-case files and variables; the new list in lower case",
         {{"FSXNET.344", old_list}, {"FSXDIFF.351", diff}},
         {},
         0,
         ann,
         {{"fsxnet.351", new_list}}},
        {"FidoNet's files beside them are another network's",
         {{"fsxnet.344", old_list}, {"fsxdiff.351", diff}, {"nodelist.350", "fido"}, {"nodediff.351", "fido"}},
         {},
         0,
         ann,
         {{"fsxnet.351", new_list}, {"nodelist.350", "fido"}, {"nodediff.351", "fido"}}},
        {"a later nodediff of that base name, of the list, is the next step",
         {{"fsxnet.344", old_list}, {"fsxdiff.358", diff}, {"nodediff.351", "fido"}},
         {},
         0,
         "\nfsxnet.344+fsxdiff.358=fsxnet.358\ndone!\n",
         {{"fsxnet.358", new_list}, {"nodediff.351", "fido"}}},
        {"a gap names the later nodediff of that base name, and the full lists",
         {{"fsxnet.344", old_list}, {"fsxdiff.358", "another list\r\nC1\r\n"}, {"nodediff.351", "fido"}},
         {},
         1,
         "\nfsxnet.344+fsxdiff.351=fsxnet.351\nfsxdiff.351 not found!\n  looked for fsxdiff.351, fsxdiff.Z51, "
         "fsxdiff.A51, fsxnet.Z51 and fsxnet.A51 in <dir>/\n  fsxdiff.358 lies there, but its first line is another "
         "list's: a nodediff before it is missing\n  drop in every nodediff from fsxdiff.351 on and run korven "
         "again, or start again from a full nodelist, put in place of fsxnet.344\n",
         {}},
    };
    // Case 1 has its own spelling of both values, and the announcement is still expected in lower
    // case. The loop below lists the other indexes by hand: a case added to the table must be
    // added there too, or it runs without the two variables.
    cases[1].environment = {{"TAVO_LIST", "FSXNET"}, {"TAVO_DIFF", "FsxDiff"}};
    for (int i : {0, 2, 3, 4}) cases[i].environment = fsx;
    for (const auto& c : cases) harness::run_directory_case(KORVEN_BIN, harness::korven_banner, c);
}

TEST(BaseNames, TeblonAndMiraskTakeTheNewestListOfThatBaseName) {
    // Two decoys: nodelist.351 has the higher day but the wrong base name, and tqwnet.bak has the
    // right base name but no day number.
    const Files files{{"TQWNET.344", old_list}, {"nodelist.351", "a FidoNet list"}, {"tqwnet.bak", "x"}};
    Case teblon{"teblon", files, {}, 0, "\ntqwnet.344\nok\n", {}};
    teblon.environment = {{"TAVO_LIST", "tqwnet"}};
    harness::run_directory_case(TEBLON_BIN, harness::teblon_banner, teblon);
    Files extracted = files;
    // The extract takes its name from the net, 21:1 written as 21_1, and its suffix from the list
    // it was cut from, .344. The Zone line stays out of it.
    extracted["21_1.344"] = "Host,1,Net_1\r\n,1,Alpha\r\n";
    Case mirask{"mirask", files, {"21:1"}, 0, "\nLooking for Net 21:1...\nwriting...  done!\n", extracted};
    mirask.environment = {{"TAVO_LIST", "TqwNet"}};
    harness::run_directory_case(MIRASK_BIN, harness::mirask_banner, mirask);
    // With no list and no archive of the base name the run ends before a name is shown; the next
    // case, with an archive, does show one.
    Case none{"no list of that base name",
              {{"nodelist.351", "fido"}},
              {},
              1,
              "\nNodelist not found!\n  <dir>/ holds no tqwnet.NNN\n",
              {}};
    none.environment = {{"TAVO_LIST", "tqwnet"}};
    harness::run_directory_case(TEBLON_BIN, harness::teblon_banner, none);
    // An archive's suffix holds just the last two digits of the day, and with no plain list beside
    // it the name shown is tqwnet.000. Opening that fails, and the message then points to the
    // archive. Two bytes are enough as its content, since teblon is expected to name it and not to
    // unpack it.
    Case compressed{"only its compressed list",
                    {{"TQWNET.Z44", "PK"}},
                    {},
                    1,
                    "\ntqwnet.000\ntqwnet.000 not found!\n  <dir>/tqwnet.000: No such file or directory\n  <dir>/ "
                    "holds no tqwnet.NNN\n  TQWNET.Z44 is a compressed full nodelist: unpack it there first (" +
                        harness::typed_program("pkunzip") + " -o <dir>/TQWNET.Z44 <dir>/)\n",
                    {}};
    compressed.environment = {{"TAVO_LIST", "tqwnet"}};
    harness::run_directory_case(TEBLON_BIN, harness::teblon_banner, compressed);
}

// The expected error text is the message alone, without a step's announcement or a list's name,
// which shows that the value is checked before the programs start their work.
TEST(BaseNames, AValueThatIsNoBaseNameEndsTheRunBeforeAnythingIsRead) {
    struct Row {
        const char* name;
        Env environment;
        std::string err;
    };
    // Shared by the last two rows. The comparison ignores case and also covers the default:
    // NodeDiff collides while TAVO_DIFF is unset. When both variables are set to one name,
    // TAVO_DIFF is the one reported.
    const std::string one_file = ", so a nodediff and the list it builds would be one file\n";
    const std::string extract_form =
        "digits, _ and digits, the name mirask gives an extract (2_5020.NNN for net 2:5020), which would be written "
        "over such a file";
    // Where a value breaks more than one rule the row fixes which is reported: ../list gives the
    // dot, not the slash. In the row with a blank, the refused character is itself printed, hence
    // the two spaces before "is". 021_001 shows that leading zeros do not take a name out of the
    // extract's form.
    const Row rows[] = {
        {"a dot", {{"TAVO_LIST", "fsx.net"}}, not_valid("TAVO_LIST", "fsx.net", "a base name holds no dot")},
        {"nine characters",
         {{"TAVO_DIFF", "fsxnetdif"}},
         not_valid("TAVO_DIFF", "fsxnetdif", "more than 8 characters")},
        {"a wildcard", {{"TAVO_DIFF", "fsx*"}}, not_valid("TAVO_DIFF", "fsx*", "* is no character of a DOS name")},
        {"a blank", {{"TAVO_LIST", "fsx net"}}, not_valid("TAVO_LIST", "fsx net", "  is no character of a DOS name")},
        {"a path", {{"TAVO_LIST", "../list"}}, not_valid("TAVO_LIST", "../list", "a base name holds no dot")},
        {"a separator", {{"TAVO_LIST", "a/b"}}, not_valid("TAVO_LIST", "a/b", "/ is no character of a DOS name")},
        {"an extract's name for the lists", {{"TAVO_LIST", "2_5020"}}, not_valid("TAVO_LIST", "2_5020", extract_form)},
        {"an extract's name for the nodediffs",
         {{"TAVO_DIFF", "021_001"}},
         not_valid("TAVO_DIFF", "021_001", extract_form)},
        {"the nodediffs' base name for the lists",
         {{"TAVO_LIST", "NodeDiff"}},
         "\nTAVO_LIST not valid!\n  TAVO_LIST=NodeDiff: the nodediffs' base name too (TAVO_DIFF)" + one_file},
        {"one base name for both",
         {{"TAVO_LIST", "fsxnet"}, {"TAVO_DIFF", "FSXNET"}},
         "\nTAVO_DIFF not valid!\n  TAVO_DIFF=FSXNET: the nodelists' base name too (TAVO_LIST)" + one_file},
    };
    // Files that each program would otherwise read, and change.
    const Files files{{"nodelist.344", old_list}, {"nodediff.351", diff}};
    for (const auto& r : rows) {
        struct Program {
            const char* path;
            const std::string& banner;
            std::vector<std::string> arguments;
        };
        // Each program gets arguments it would accept, so the variable is the one thing left to
        // refuse. Korven runs with -d, under which it would also remove archives it has used.
        for (const Program& p :
             {Program{KORVEN_BIN, harness::korven_banner, {"-d"}}, Program{TEBLON_BIN, harness::teblon_banner, {}},
              Program{MIRASK_BIN, harness::mirask_banner, {"21:1"}}}) {
            Case c{r.name, files, p.arguments, 1, r.err, {}};
            c.environment = r.environment;
            harness::run_directory_case(p.path, p.banner, c);
        }
    }
    // Base names of an extract's form: mirask 2:5020 would write its extract
    // over the only list, or over the nodediff that built the newest one.
    const std::pair<const char*, Files> meetings[] = {
        {"TAVO_LIST", {{"2_5020.326", old_list}}},
        {"TAVO_DIFF", {{"nodelist.326", old_list}, {"2_5020.326", diff}}},
    };
    for (const auto& [variable, before] : meetings) {
        // The extract of net 2:5020 from a list ending in .326 would be 2_5020.326, exactly the
        // file that lies in each of the two directories.
        Case over{"an extract's name over the only list or a nodediff", before, {"2:5020"}, 1,
                  not_valid(variable, "2_5020", extract_form),          {}};
        over.environment = {{variable, "2_5020"}};
        harness::run_directory_case(MIRASK_BIN, harness::mirask_banner, over);
    }
    // Letters beside digits and _ are a base name as any other.
    Case letters{"digits and _ with a letter",
                 {{"2_5020a.344", old_list}},
                 {"21:1"},
                 0,
                 "\nLooking for Net 21:1...\nwriting...  done!\n",
                 {{"2_5020a.344", old_list}, {"21_1.344", "Host,1,Net_1\r\n,1,Alpha\r\n"}}};
    letters.environment = {{"TAVO_LIST", "2_5020a"}};
    harness::run_directory_case(MIRASK_BIN, harness::mirask_banner, letters);
    // Empty is unset, as for TAVO: FidoNet's names.
    Case empty{"empty values",
               files,
               {},
               0,
               "\nnodelist.344+nodediff.351=nodelist.351\ndone!\n",
               {{"nodelist.351", new_list}}};
    // Both are set to an empty string rather than left out, to tell this from the plain default.
    // The files are those of the refused runs above, and here the step is made.
    empty.environment = {{"TAVO_LIST", ""}, {"TAVO_DIFF", ""}};
    harness::run_directory_case(KORVEN_BIN, harness::korven_banner, empty);
}

}  // namespace
