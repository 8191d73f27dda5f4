// KORVEN bringing the list up to date in one run: every step that lies
// there, plain, ZIP and ARC, week to week or further apart by their first
// lines, across the turn of the year; and where the chain stops.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using harness::Files;
using Case = harness::DirectoryCase;

// The list of a day with one node more for each step: its first line
// carries the day and the CRC of what follows, as a network publishes it.
std::string list_of(int day, int nodes) {
    // The same day and node count give the same bytes on each call. The tests depend on it: a
    // nodediff made separately must open with exactly the first line of the list it is applied to.
    // The CRC covers the node lines, so that first line changes with the node count as well as
    // with the day.
    std::string data = "Zone,2,Zone_2\r\n";
    for (int i = 1; i <= nodes; ++i) data += "," + std::to_string(i) + ",Node_" + std::to_string(i) + "\r\n";
    char title[64];
    std::snprintf(title, sizeof title, ";A Chain Test Nodelist -- Day number %03d", day);
    return harness::with_crc(title, data);
}

// Includes the line feed. For text without one, find returns npos, npos + 1 wraps to 0, and the
// result is empty.
std::string first_line(const std::string& list) { return list.substr(0, list.find('\n') + 1); }

// The nodediff from the list of one day to the next, as networks write
// them: the old first line replaced, every other line copied, one node added.
std::string diff_of(int from, int to, int nodes) {
    // diff_of(67, 74, 1) opens with the first line of day 67, drops it, adds the one of day 74 for
    // two nodes, copies C2 lines (the Zone line and node 1) and adds node 2. The result is
    // list_of(74, 2), so the next nodediff in a chain must be given one node more, or its first
    // line will not match.
    return first_line(list_of(from, nodes)) + "D1\r\nA1\r\n" + first_line(list_of(to, nodes + 1)) + "C" +
           std::to_string(nodes + 1) + "\r\nA1\r\n," + std::to_string(nodes + 1) + ",Node_" +
           std::to_string(nodes + 1) + "\r\n";
}

// A list as korven writes it.
std::string made(int day, int nodes) { return list_of(day, nodes) + "\x1A"; }

// The stem brings its own dot; an empty stem gives the three digits alone, which looked_for uses.
// The buffer leaves room for a stem of twelve characters, and a longer one would be cut short.
std::string name(const char* stem, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%03d", stem, day);
    return text;
}

std::string announce(int from, const std::string& used, int to) {
    // The middle name is passed as text because it may be an archive or a full list, such as
    // nodelist.z81, and not the plain nodediff of the day.
    return "\n" + name("nodelist.", from) + "+" + used + "=" + name("nodelist.", to) + "\n";
}
// The usual case, a step made from the nodediff numbered for the day it leads to.
std::string announce(int from, int to) { return announce(from, name("nodediff.", to), to); }

// What korven shows of an unpacking, before its announcement.
std::string unpacking(const std::string& archive, const std::string& member, bool arc = false) {
    // The unpacker is given a copy with .korven.copy. before the archive's name, not the archive
    // itself. The member is shown as the archive spells it, so its case may differ from that of
    // the archive's name.
    return "\n" + std::string(arc ? "pkunpak -r" : "pkunzip -o") + " <dir>/.korven.copy." + archive +
           " <dir>/\n  extracted " + member + "\n";
}

std::string zip(const Files& members) { return harness::archive_of("zip", members); }
std::string arc(const Files& members) { return harness::archive_of("arc", members); }

std::string looked_for(int day) {
    // An archive's suffix is a letter and the last two digits of the day: for 81, d is 081 and dd
    // is 81, giving nodediff.Z81 beside nodediff.081. The order of the five names is part of the
    // expected text.
    const std::string d = name("", day), dd = d.substr(1);
    return "  looked for nodediff." + d + ", nodediff.Z" + dd + ", nodediff.A" + dd + ", nodelist.Z" + dd +
           " and nodelist.A" + dd + " in <dir>/\n";
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so without both tools the whole
        // fixture is skipped, including tests that use plain files alone.
        if (!harness::have("zip") || !harness::have("arc")) GTEST_SKIP() << "needs zip and arc";
    }
};

TEST_F(Chain, EveryStepThatLiesThereInOneRun) {
    // Made once: zip and arc stamp each archive with the time it was made.
    const std::string z81 = zip({{"NODEDIFF.081", diff_of(74, 81, 2)}});
    const std::string a88 = arc({{"NODEDIFF.088", diff_of(81, 88, 3)}});
    const std::string z95 = zip({{"NODEDIFF.095", diff_of(81, 95, 3)}});
    // A full list has to fit what follows it: three nodes on day 81 is the state that diff_of(81,
    // 88, 3) starts from.
    const std::string full81 = zip({{"NODELIST.081", made(81, 3)}});
    // Its first line belongs to no list_of text. Numbered 070 it lies nearer to 067 than
    // nodediff.081 does, so choosing by distance alone would pick the wrong one.
    const std::string other = ";A Nodelist of Another Network -- Day number 070 : 00000\r\nC1\r\n";
    const Files three{{"nodelist.067", list_of(67, 1)},
                      {"nodediff.074", diff_of(67, 74, 1)},
                      {"nodediff.Z81", z81},
                      {"nodediff.A88", a88}};
    Files daily{{"nodelist.067", list_of(67, 1)}};
    // Day 67 has one node and day 74 has eight, hence day - 66. The nodediff.074 made here starts
    // from day 73, so although it lies a week after nodelist.067 it does not fit it, and the run
    // has to begin with nodediff.068.
    for (int day = 67; day < 75; ++day) daily[name("nodediff.", day + 1)] = diff_of(day, day + 1, day - 66);
    // An unpacking is shown before the step that uses it, while a plain nodediff has the
    // announcement alone. The text serves the runs with and without -d, which differ just in
    // whether the archives remain.
    const std::string three_steps = announce(67, 74) + unpacking("nodediff.Z81", "NODEDIFF.081") + announce(74, 81) +
                                    unpacking("nodediff.A88", "NODEDIFF.088", true) + announce(81, 88) + "done!\n";
    // A used plain nodediff and the replaced list disappear with or without -d; an archive goes
    // only with -d. Day numbers wrap at 365: 360 + 7 = 367 is day 2, and 346 + 21 = 367 is day 2
    // as well, so a lower number can be the later list. The node count in each result is the
    // starting count plus one for each nodediff applied, except where a full list sets it anew.
    Case cases[] = {
        {"two weeks",
         {{"nodelist.067", list_of(67, 1)}, {"nodediff.074", diff_of(67, 74, 1)}, {"nodediff.081", diff_of(74, 81, 2)}},
         {},
         0,
         announce(67, 74) + announce(74, 81) + "done!\n",
         {{"nodelist.081", made(81, 3)}}},
        {"three weeks, plain, ZIP and ARC: the archives stay",
         three,
         {},
         0,
         three_steps,
         {{"nodelist.088", made(88, 4)}, {"nodediff.Z81", z81}, {"nodediff.A88", a88}}},
        {"three weeks, plain, ZIP and ARC, with -d", three, {"-d"}, 0, three_steps, {{"nodelist.088", made(88, 4)}}},
        {"the turn of the year inside the chain",
         {{"nodelist.353", list_of(353, 1)},
          {"nodediff.360", diff_of(353, 360, 1)},
          {"nodediff.002", diff_of(360, 2, 2)},
          {"nodediff.009", diff_of(2, 9, 3)}},
         {},
         0,
         announce(353, 360) + announce(360, 2) + announce(2, 9) + "done!\n",
         {{"nodelist.009", made(9, 4)}}},
        {"gaps of 7, 14, 21 and 42 days, taken by their first lines",
         {{"nodelist.002", list_of(2, 1)},
          {"nodediff.009", diff_of(2, 9, 1)},
          {"nodediff.023", diff_of(9, 23, 2)},
          {"nodediff.044", diff_of(23, 44, 3)},
          {"nodediff.086", diff_of(44, 86, 4)}},
         {},
         0,
         announce(2, 9) + announce(9, 23) + announce(23, 44) + announce(44, 86) + "done!\n",
         {{"nodelist.086", made(86, 5)}}},
        {"a compressed nodediff two weeks on, its first line read from the archive",
         {{"nodelist.067", list_of(67, 1)}, {"nodediff.Z81", zip({{"NODEDIFF.081", diff_of(67, 81, 1)}})}},
         {"-d"},
         0,
         unpacking("nodediff.Z81", "NODEDIFF.081") + announce(67, 81) + "done!\n",
         {{"nodelist.081", made(81, 2)}}},
        {"a nearer nodediff of another list is left alone",
         {{"nodelist.067", list_of(67, 1)}, {"nodediff.070", other}, {"nodediff.081", diff_of(67, 81, 1)}},
         {"-d"},
         0,
         announce(67, 81) + "done!\n",
         {{"nodelist.081", made(81, 2)}, {"nodediff.070", other}}},
        {"a full list, then the nodediffs that follow it",
         {{"nodelist.067", list_of(67, 1)},
          {"NODELIST.Z81", full81},
          {"nodediff.088", diff_of(81, 88, 3)},
          {"nodediff.095", diff_of(88, 95, 4)}},
         {"-d"},
         0,
         unpacking("NODELIST.Z81", "NODELIST.081") + announce(67, "nodelist.z81", 81) + announce(81, 88) +
             announce(88, 95) + "done!\n",
         {{"nodelist.095", made(95, 5)}}},
        {"a full list across the turn of the year, 21 days on",
         {{"nodelist.346", list_of(346, 1)}, {"NODELIST.Z02", zip({{"NODELIST.002", made(2, 3)}})}},
         {"-d"},
         0,
         unpacking("NODELIST.Z02", "NODELIST.002") + announce(346, "nodelist.z02", 2) + "done!\n",
         {{"nodelist.002", made(2, 3)}}},
        {"daily nodediffs: the week's own does not chain, the next day's does",
         daily,
         {},
         0,
         [] {
             // Eight steps, from 067+068 to 074+075, each announced by itself.
             std::string steps;
             for (int day = 67; day < 75; ++day) steps += announce(day, day + 1);
             return steps + "done!\n";
         }(),
         {{"nodelist.075", made(75, 9)}}},
        {"-1: one step, the later nodediffs stay",
         {{"nodelist.067", list_of(67, 1)}, {"nodediff.074", diff_of(67, 74, 1)}, {"nodediff.081", diff_of(74, 81, 2)}},
         {"-1"},
         0,
         announce(67, 74) + "done!\n",
         {{"nodelist.074", made(74, 2)}, {"nodediff.081", diff_of(74, 81, 2)}}},
        {"-1 with -d, in either order",
         {{"nodelist.067", list_of(67, 1)},
          {"nodediff.Z74", zip({{"NODEDIFF.074", diff_of(67, 74, 1)}})},
          {"nodediff.081", diff_of(74, 81, 2)}},
         {"-1", "-d"},
         0,
         unpacking("nodediff.Z74", "NODEDIFF.074") + announce(67, 74) + "done!\n",
         {{"nodelist.074", made(74, 2)}, {"nodediff.081", diff_of(74, 81, 2)}}},
    };
    for (const auto& c : cases) harness::run_directory_case(KORVEN_BIN, harness::korven_banner, c);
}

TEST_F(Chain, StopsWhereTheChainStopsAndSaysWhy) {
    // The first line is the right one for day 74 with two nodes, so the nodediff is taken as the
    // next step and announced. It then fails on X1, which is no command.
    const std::string bad = first_line(list_of(74, 2)) + "X1\r\n";
    // In the first case the run stands at 074 after one step and announces 74 + 7 = 81 before it
    // finds nothing there. nodediff.088 opens with the line of day 81, so it is reported as
    // another list's. nodediff.135 is 135 - 74 = 61 days on, and there the distance is the reason
    // given. The line about steps already made appears when there were some; the last case, with
    // none, ends at the names looked for.
    Case cases[] = {
        {"a gap: the steps before it stay, status 1",
         {{"nodelist.067", list_of(67, 1)}, {"nodediff.074", diff_of(67, 74, 1)}, {"nodediff.088", diff_of(81, 88, 3)}},
         {},
         1,
         announce(67, 74) + announce(74, 81) + "nodediff.081 not found!\n" + looked_for(81) +
             "  nodediff.088 lies there, but its first line is another list's: a nodediff before it is missing\n"
             "  drop in every nodediff from nodediff.081 on and run korven again, or start again from a full "
             "nodelist, put in place of nodelist.074\n"
             "  this run made 1 step before: it stays, nodelist.074 is the newest nodelist now\n",
         {{"nodelist.074", made(74, 2)}, {"nodediff.088", diff_of(81, 88, 3)}}},
        {"a step that fails: the directory at the step before it, the later nodediffs untouched",
         {{"nodelist.067", list_of(67, 1)},
          {"nodediff.074", diff_of(67, 74, 1)},
          {"nodediff.081", bad},
          {"nodediff.088", diff_of(81, 88, 3)}},
         {"-d"},
         1,
         announce(67, 74) + announce(74, 81) +
             "\nunexpected charachter X\n"
             "  this run made 1 step before: it stays, nodelist.074 is the newest nodelist now\n",
         {{"nodelist.074", made(74, 2)}, {"nodediff.081", bad}, {"nodediff.088", diff_of(81, 88, 3)}}},
        {"a gap further than a step may span",
         {{"nodelist.067", list_of(67, 1)},
          {"nodediff.074", diff_of(67, 74, 1)},
          {"nodediff.135", diff_of(128, 135, 9)}},
         {},
         1,
         announce(67, 74) + announce(74, 81) + "nodediff.081 not found!\n" + looked_for(81) +
             "  nodediff.135 lies there, but it lies 61 days on, more than the 50 a step may span: a nodediff "
             "before it is missing\n"
             "  drop in every nodediff from nodediff.081 on and run korven again, or start again from a full "
             "nodelist, put in place of nodelist.074\n"
             "  this run made 1 step before: it stays, nodelist.074 is the newest nodelist now\n",
         {{"nodelist.074", made(74, 2)}, {"nodediff.135", diff_of(128, 135, 9)}}},
        {"no step at all: as ever",
         {{"nodelist.067", list_of(67, 1)}, {"nodediff.067", diff_of(60, 67, 1)}},
         {},
         1,
         announce(67, 74) + "nodediff.074 not found!\n" + looked_for(74),
         {}},
    };
    for (const auto& c : cases) harness::run_directory_case(KORVEN_BIN, harness::korven_banner, c);
}

// Archives kept without -d, of a list whose first line never changes,
// chain round the year: the run ends at a list it has made already.
TEST_F(Chain, NeverGoesRoundTheYearTwice) {
    // No day in the first line, and C2 copies both lines, so each step gives the same text under a
    // new name and each of the nodediffs fits each of the lists. First lines therefore cannot end
    // this chain.
    const std::string list = ";A Nodelist that Carries No Date : 00000\r\n,1,Alpha\r\n";
    const std::string diff = ";A Nodelist that Carries No Date : 00000\r\nC2\r\n";
    Files before{{"nodelist.001", list}};
    // The gaps are 39 days and then 45 each, all within the 50 a step may span. From 355 to 35 is
    // 45 days too, across the turn of the year, so distance would allow going on; the run is
    // expected to end at 355.
    for (int day : {40, 85, 130, 175, 220, 265, 310, 355, 35}) {
        const std::string member = name("NODEDIFF.", day);
        // For NODEDIFF.130, substr(10) skips the stem, the dot and the first digit and leaves 30,
        // so the file is nodediff.Z30. No two of the days may share their last two digits, or one
        // archive would replace the other in the map.
        before["nodediff.Z" + member.substr(10)] = zip({{member, diff}});
    }
    harness::ScratchDir dir;
    for (const auto& [file, bytes] : before) harness::write_file(dir / file, bytes);
    auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 0) << harness::visible(result.err);
    const std::string last = "\nnodelist.310+nodediff.355=nodelist.355\ndone!\n";
    // Compares just the tail of the output. The min keeps the start position from wrapping below
    // zero when the output is shorter than the expected text.
    EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), last.size())), last)
        << harness::visible(result.err);
    // Without -d the archives remain, and the lists made on the way are gone: a single list is
    // left, with the 0x1A that korven adds.
    Files after = before;
    after.erase("nodelist.001");
    after["nodelist.355"] = list + "\x1A";
    EXPECT_EQ(harness::snapshot(dir.path()), after);
}

// On a screen each step's glyph goes before the next step's line; a log
// gets no animation.
TEST_F(Chain, EachStepEndsItsLineOnTheScreen) {
    // The 150 nodes make the list long enough for the animation to move once in each step, as the
    // expected text below requires.
    const Files before{{"nodelist.067", list_of(67, 150)},
                       {"nodediff.074", diff_of(67, 74, 150)},
                       {"nodediff.081", diff_of(74, 81, 151)}};
    for (auto console : harness::screen_and_log()) {
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        harness::Invocation invocation{KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""};
        invocation.error_stream = console;
        auto result = harness::run(invocation);
        EXPECT_EQ(result.status, 0);
        // A glyph is drawn by stepping back over the one before it. Between steps it is wiped with
        // back, blank, back, so the next announcement does not follow a stray mark; after the last
        // step a single back lets "done!" write over it. In a log all of these are empty.
        const std::string glyph = console == harness::Stream::terminal ? "\b\\" : "";
        const std::string erased = console == harness::Stream::terminal ? "\b \b" : "";
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(harness::korven_banner + announce(67, 74) + glyph + erased + announce(74, 81) +
                                   glyph + (glyph.empty() ? "" : "\b") + "done!\n"));
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.081", made(81, 152)}}));
    }
}

// A year of weekly nodediffs, plain, ZIP and ARC, in one run, across the
// turn of the year: every step announced in its order, the last list exact.
TEST_F(Chain, AYearOfWeeks) {
    Files before{{"nodelist.360", list_of(360, 1)}};
    std::string expected;
    int day = 360;
    for (int week = 1; week <= 52; ++week) {
        // A year of 365 days: 360 + 7 = 367 becomes 2. The 52 steps cover 364 days and end at day
        // 359, one short of the start, so the chain does not meet its own beginning.
        const int next = day + 7 > 365 ? day + 7 - 365 : day + 7;
        // The week number is also the node count before that step: one node in week 1, 52 in week
        // 52, and 53 in the list that is left.
        const std::string diff = diff_of(day, next, week);
        const std::string plain = name("nodediff.", next);
        std::string archive = plain;
        if (week % 3 == 1) {
            // Index 9 is the first digit after "nodediff.", so nodediff.002 becomes nodediff.Z02.
            // ZIP weeks lie 21 days apart, as do ARC weeks, and within the year no two of one kind
            // share their last two digits, so no archive overwrites another.
            archive[9] = 'Z';
            before[archive] = zip({{plain, diff}});
            expected += unpacking(archive, plain);
        } else if (week % 3 == 2) {
            archive[9] = 'A';
            before[archive] = arc({{plain, diff}});
            expected += unpacking(archive, plain, true);
        } else {
            before[plain] = diff;
        }
        expected += announce(day, next);
        day = next;
    }
    harness::run_directory_case(
        KORVEN_BIN, harness::korven_banner,
        {"a year of weeks", before, {"-d"}, 0, expected + "done!\n", {{name("nodelist.", day), made(day, 53)}}});
}

}  // namespace
