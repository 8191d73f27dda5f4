// Every file operation a run makes, failed once or cut short by SIGKILL: the
// nodelist directory ends in the old state or the new one, and a run that
// reports success has done all it promised.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

// The twins of the programs, built on the fault-injecting host layer.
#define KORVEN_BIN harness::program("fault/korven")
#define MIRASK_BIN harness::program("fault/mirask")
#define TEBLON_BIN harness::program("fault/teblon")
#define VARDUS_BIN harness::program("fault/vardus")
#define PKUNZIP_BIN harness::program("fault/pkunzip")
#define PKUNPAK_BIN harness::program("fault/pkunpak")

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

const std::string& banner = harness::korven_banner;

const char* const kinds[] = {"open", "read", "write", "fsync", "close", "rename", "unlink", "list", "stat", "seek"};

std::string list_of(int lines) {
    std::string s = ";A Fault Test Nodelist -- Day number 067 : 00000\r\n";
    for (int i = 1; i <= lines; ++i)
        s += "," + std::to_string(i) + ",Node_" + std::to_string(i) + ",Place,Op,1-555,9600\r\n";
    return s;
}

const std::string old_list = list_of(3000);

// A full list of the day, with its CRC and its Zone line, as the network
// distributes it.
std::string full_list_of(int day) {
    std::string data = "Zone,1,Fault_Zone\r\n" + old_list.substr(old_list.find('\n') + 1) + ",9001,Added,P,O,1,2\r\n";
    char title[64];
    std::snprintf(title, sizeof title, ";A Fault Test Nodelist -- Day number %03d", day);
    return harness::with_crc(title, data) + "\x1A";
}
const std::string diff = old_list.substr(0, old_list.find('\n') + 1) +
                         "C1000\r\nD5\r\nA2\r\n,9001,Added,P,O,1,2\r\n,9002,Added,P,O,1,2\r\nC1996\r\n";
const std::string new_list = [] {
    std::string head = old_list.substr(0, old_list.find('\n') + 1);
    std::string body = old_list.substr(head.size());
    std::size_t at = 0;
    for (int i = 0; i < 999; ++i) at = body.find('\n', at) + 1;  // C1000 takes the first line too
    std::size_t skip = at;
    for (int i = 0; i < 5; ++i) skip = body.find('\n', skip) + 1;
    return head + body.substr(0, at) + ",9001,Added,P,O,1,2\r\n,9002,Added,P,O,1,2\r\n" + body.substr(skip) + "\x1A";
}();

// A failure's message and its details close the run's standard error,
// whatever spinner glyphs came before them.
void expect_error_output_ends_with(const harness::Result& result, const std::string& expected) {
    ASSERT_GE(result.err.size(), expected.size()) << harness::visible(result.err);
    EXPECT_EQ(harness::visible(result.err.substr(result.err.size() - expected.size())), harness::visible(expected));
}

std::map<std::string, long> counts_of(const std::string& path) {
    std::map<std::string, long> counts;
    std::ifstream in(path);
    std::string kind;
    long n;
    while (in >> kind >> n) counts[kind] = n;
    return counts;
}

// Every file in the directory is one of those allowed, with its bytes.
bool holds_only(const Files& left, const Files& required, const Files& allowed = {}) {
    for (const auto& [name, bytes] : required) {
        auto it = left.find(name);
        if (it == left.end() || it->second != bytes) return false;
    }
    for (const auto& [name, bytes] : left) {
        if (required.count(name)) continue;
        auto it = allowed.find(name);
        if (it == allowed.end() || (it->second != "*" && it->second != bytes)) return false;
    }
    return true;
}

struct Scenario {
    const char* name;
    Files before;
    Files after;
    std::vector<std::string> arguments = {};
    int status = 0;                    // of the run without faults
    Files after_a_failed_unpack = {};  // a failing run's success when a fault stops the unpacker
    Files finished = {};               // once the run has finished what an earlier one left
    // The states after each step but the last, which is after: a killed
    // run carried forward is the first step.
    std::vector<Files> earlier_steps = {};
};

// The state a run starts each step from, and the one after its last: the
// state a failed run leaves by the steps it says it made before.
std::vector<Files> states_by_step(const Scenario& s) {
    std::vector<Files> states{s.before};
    states.insert(states.end(), s.earlier_steps.begin(), s.earlier_steps.end());
    states.push_back(s.after);
    return states;
}

// How many steps a failed run says it made before its failure.
std::size_t steps_reported(const std::string& err) {
    const std::string said = "this run made ";
    auto at = err.find(said);
    return at == std::string::npos ? 0 : std::stoul(err.substr(at + said.size()));
}

class Faults : public ::testing::Test {
protected:
    harness::Result run(const harness::ScratchDir& dir, std::map<std::string, std::string> env,
                        const std::vector<std::string>& arguments = {}) {
        env["TAVO"] = dir.path();
        return harness::run({KORVEN_BIN, arguments, dir.path(), env, ""});
    }
};

std::string zip_of(const Files& members) { return harness::archive_of("zip", members); }

std::string zip_of(const std::string& member, const std::string& bytes) { return zip_of(Files{{member, bytes}}); }

// The names in a directory with each file's size and a hash of its bytes,
// short enough to show when two directories differ.
std::string summary(const Files& files) {
    std::string s;
    for (const auto& [name, bytes] : files)
        s += name + ":" + std::to_string(bytes.size()) + ":" +
             std::to_string(std::hash<std::string>{}(bytes) % 100000) + " ";
    return s;
}

// A run that stopped after its deletions had begun: the new state, and
// beside it only files that the run named as not deleted, and the record
// that keeps the readers from taking them.
bool new_state_with_reported_leftovers(const Files& left, const Files& after, const std::string& err) {
    if (!holds_only(left, after, [&] {
            Files any;
            for (const auto& [name, bytes] : left) any[name] = "*";
            return any;
        }()))
        return false;
    for (const auto& [name, bytes] : left)
        if (!after.count(name) && name != ".korven.rec" &&
            err.find("\n" + name + " not deleted!\n") == std::string::npos)
            return false;
    return true;
}

// The last line of standard error that is no detail line (those begin with
// two blanks): the failure's own message.
std::string failure_message(const std::string& err) {
    std::string message;
    std::size_t begin = 0;
    for (std::size_t end; (end = err.find('\n', begin)) != std::string::npos; begin = end + 1)
        if (err.compare(begin, 2, "  ") != 0 && end > begin) message = err.substr(begin, end - begin);
    return begin == err.size() ? message : "(no line end) " + message;
}

// The messages with which KORVEN reports a failed file operation: a
// nodelist, a nodediff or its own record not read, written, opened or found.
bool is_file_failure(const std::string& message) {
    if (message == "files not in sequence!") return true;  // an older nodediff came out of the archive
    // A directory that cannot be listed holds no nodelist for the run.
    if (message == "Nodelist not found!") return true;
    for (std::string_view what : {" not read!", " not written!", " not opened!", " not found!", " not unpacked!",
                                  " not set aside!", " not restored!"}) {
        if (message.size() <= what.size() || message.compare(message.size() - what.size(), what.size(), what) != 0)
            continue;
        std::string name = message.substr(0, message.size() - what.size());
        for (char& c : name)
            if (c >= 'A' && c <= 'Z' && name.rfind(".korven", 0) != 0) c = static_cast<char>(c - 'A' + 'a');
        if (name == ".korven.rec" || name == ".korven.new" || name == "\nNodelist") return true;
        bool day = name.size() == 12 && name.find_first_not_of("0123456789", 9) == std::string::npos;
        if (day && (name.rfind("nodelist.", 0) == 0 || name.rfind("nodediff.", 0) == 0)) return true;
        // The archive, read for its members' names before it is unpacked: a
        // nodediff's, or a full list's.
        bool archive = name.size() == 12 && (name[9] == 'z' || name[9] == 'a') &&
                       name.find_first_not_of("0123456789", 10) == std::string::npos;
        if (archive && (name.rfind("nodediff.", 0) == 0 || name.rfind("nodelist.", 0) == 0)) return true;
    }
    return false;
}

// The scenarios of KORVEN's sweep, each made only when its test runs: a
// test is one scenario and one kind of call, so that the sweep's tests run
// side by side.
struct ScenarioMaker {
    const char* id;  // the test's name
    bool needs_zip;
    std::function<Scenario()> make;
};

const std::string stale_diff = ";A Stale Nodelist -- Day number 067 : 00000\r\nC1\r\n";

// What a run killed half-way leaves: the sweep then strikes the next run's
// finishing of it, the reading of the record included, and the run it goes
// on with. Killed at its second rename, a plain run has committed and not
// yet put its list in place; a run over a ZIP has unpacked and is to take
// that back.
Files left_by_a_killed_run(const Scenario& s) {
    harness::ScratchDir killed;
    for (const auto& [name, bytes] : s.before) harness::write_file(killed / name, bytes);
    auto cut =
        harness::run({KORVEN_BIN,
                      s.arguments,
                      killed.path(),
                      {{"TAVO", killed.path()}, {"FAULT_CALL", "rename"}, {"FAULT_AT", "2"}, {"FAULT_MODE", "kill"}},
                      ""});
    EXPECT_EQ(cut.status, 128 + 9) << harness::visible(cut.err);
    Files left = harness::snapshot(killed.path());
    EXPECT_EQ(left.count(".korven.rec"), 1u) << summary(left);
    return left;
}

const std::vector<ScenarioMaker>& korven_scenarios();

Scenario make_scenario(std::string_view id) {
    for (const auto& maker : korven_scenarios())
        if (maker.id == id) return maker.make();
    ADD_FAILURE() << "no scenario " << id;
    return {};
}

const std::vector<ScenarioMaker>& korven_scenarios() {
    static const std::vector<ScenarioMaker> makers{
        {"plain", false,
         [] {
             return Scenario{
                 "plain nodediff", {{"nodelist.067", old_list}, {"nodediff.074", diff}}, {{"nodelist.074", new_list}}};
         }},
        {"turn_of_the_year", false,
         [] {
             return Scenario{"turn of the year over a stale NODELIST.004 of the same name",
                             {{"nodelist.362", old_list}, {"nodediff.004", diff}, {"NODELIST.004", "stale"}},
                             {{"nodelist.004", new_list}}};
         }},
        {"zip", true,
         [] {
             std::string zip = zip_of("NODEDIFF.074", diff);
             return Scenario{"ZIP nodediff",
                             {{"nodelist.067", old_list}, {"nodediff.Z74", zip}},
                             {{"nodelist.074", new_list}, {"nodediff.Z74", zip}}};
         }},
        {"zip_over_a_stale_plain_one", true,
         [] {
             std::string zip = zip_of("NODEDIFF.074", diff);
             return Scenario{"ZIP nodediff over a stale plain one, with -d",
                             {{"nodelist.067", old_list}, {"nodediff.Z74", zip}, {"nodediff.074", stale_diff}},
                             {{"nodelist.074", new_list}},
                             {"-d"}};
         }},
        // The suite's own reader finds the archive damaged: it is not unpacked.
        {"damaged_zip", true,
         [] {
             Files damaged{{"nodelist.067", old_list}, {"nodediff.Z74", "PK damaged"}, {"nodediff.074", diff}};
             return Scenario{"a damaged ZIP is not unpacked", damaged, damaged, {}, 1, damaged};
         }},
        // Every change of a run that fails on its own is taken back, also
        // when it is cut short while it takes them back.
        {"archive_out_of_sequence", true,
         [] {
             std::string year_ago = zip_of({{"NODEDIFF.074", stale_diff}, {"README.TXT", "about"}});
             Files good{{"nodelist.067", old_list}, {"nodediff.074", diff}, {"nodediff.Z74", year_ago}};
             return Scenario{"a leftover archive out of sequence over the good nodediff", good, good, {}, 1,
                             {{"nodelist.074", new_list}, {"nodediff.Z74", year_ago}}};
         }},
        // Its members answer to the operator's files: each waits aside and comes back.
        {"archive_over_the_operators_files", true,
         [] {
             std::string over_others =
                 zip_of({{"NODEDIFF.074", stale_diff}, {"ReadMe.txt", "about"}, {"nodelist.060", "theirs"}});
             Files others{{"nodelist.067", old_list},
                          {"nodediff.074", diff},
                          {"nodediff.Z74", over_others},
                          {"README.TXT", "mine"},
                          {"NODELIST.060", "mine too"}};
             return Scenario{"a leftover archive whose members answer to the operator's files",
                             others,
                             others,
                             {},
                             1,
                             {{"nodelist.074", new_list},
                              {"nodediff.Z74", over_others},
                              {"README.TXT", "mine"},
                              {"NODELIST.060", "mine too"}}};
         }},
        // A full list where the next week's nodediff is missing, also after
        // a missed week with a nodediff of another list beside it, which
        // stays; with -d the archive goes too.
        {"full_list", true,
         [] {
             const std::string full =
                 harness::with_crc(";A Fault Test Nodelist -- Day number 081", "Zone,1,Fault_Zone\r\n") + "\x1A";
             std::string z81 = zip_of("NODELIST.081", full);
             return Scenario{"a full list in place of a missed nodediff",
                             {{"nodelist.067", old_list}, {"NODELIST.Z81", z81}},
                             {{"nodelist.081", full}, {"NODELIST.Z81", z81}}};
         }},
        {"full_list_after_a_missed_week", true,
         [] {
             return Scenario{"a full list after a missed week, with -d",
                             {{"nodelist.067", old_list},
                              {"NODELIST.Z81", zip_of("NODELIST.081", full_list_of(81))},
                              {"nodediff.077", stale_diff}},
                             {{"nodelist.081", full_list_of(81)}, {"nodediff.077", stale_diff}},
                             {"-d"}};
         }},
        // Three steps in one run, plain, ZIP and plain, with -d: a failure
        // or a kill leaves the state before one of them or after it.
        {"three_steps", true,
         [] {
             auto list = [](int day) {
                 char head[64];
                 std::snprintf(head, sizeof head, ";A Fault Test Nodelist -- Day number %03d : 00000\r\n", day);
                 std::string nodes = list_of(200);
                 return head + nodes.substr(nodes.find('\n') + 1);
             };
             auto step = [&](int from, int to) {
                 const std::string old = list(from), made = list(to);
                 const auto lines = std::count(old.begin(), old.end(), '\n');
                 return old.substr(0, old.find('\n') + 1) + "D1\r\nA1\r\n" + made.substr(0, made.find('\n') + 1) + "C" +
                        std::to_string(lines - 1) + "\r\n";
             };
             const std::string z81 = zip_of("NODEDIFF.081", step(74, 81));
             return Scenario{
                 "three steps in one run, plain, ZIP and plain, with -d",
                 {{"nodelist.067", list(67)},
                  {"nodediff.074", step(67, 74)},
                  {"nodediff.Z81", z81},
                  {"nodediff.088", step(81, 88)}},
                 {{"nodelist.088", list(88) + "\x1A"}},
                 {"-d"},
                 0,
                 {},
                 {},
                 {{{"nodelist.074", list(74) + "\x1A"}, {"nodediff.Z81", z81}, {"nodediff.088", step(81, 88)}},
                  {{"nodelist.081", list(81) + "\x1A"}, {"nodediff.088", step(81, 88)}}}};
         }},
        // The next week's nodediff lies there for the run after it; it
        // copies every line of the list it follows.
        {"after_a_killed_plain_run", false,
         [] {
             Scenario plain = make_scenario("plain");
             Files left = left_by_a_killed_run(plain);
             const auto lines = std::count(new_list.begin(), new_list.end(), '\n');
             const std::string next_diff =
                 new_list.substr(0, new_list.find('\n') + 1) + "C" + std::to_string(lines) + "\r\n";
             left["nodediff.081"] = next_diff;
             const Files finished{{"nodelist.074", new_list}, {"nodediff.081", next_diff}};
             return Scenario{"the run after a plain one killed once it had committed",
                             left,
                             {{"nodelist.081", new_list}},
                             {},
                             0,
                             {},
                             finished,
                             {finished}};
         }},
        {"after_a_killed_zip_run", true,
         [] {
             Scenario zip = make_scenario("zip");
             return Scenario{"the run after one killed once it had unpacked a ZIP",
                             left_by_a_killed_run(zip),
                             zip.after,
                             {},
                             0,
                             {},
                             zip.before};
         }},
    };
    return makers;
}

// A sweep's tests: each entry of its table with each kind of call, named
// after the entry's id and the kind.
template <typename Table>
auto every_kind_of_call(const Table& (*table)()) {
    return ::testing::Combine(::testing::Range(std::size_t{0}, table().size()), ::testing::ValuesIn(kinds));
}
template <typename Table>
auto named_by_id_and_kind(const Table& (*table)()) {
    return [table](const auto& test) {
        return std::string(table()[std::get<0>(test.param)].id) + "_" + std::get<1>(test.param);
    };
}

// One scenario, every call of one kind failed once and cut short once.
class KorvenSweep : public Faults, public ::testing::WithParamInterface<std::tuple<std::size_t, const char*>> {};

TEST_P(KorvenSweep, EndsInTheOldStateOrTheNewOne) {
    const auto& [index, kind] = GetParam();
    const ScenarioMaker& maker = korven_scenarios()[index];
    if (maker.needs_zip && !harness::have("zip")) GTEST_SKIP() << "needs zip";
    const Scenario s = maker.make();
    harness::ScratchDir counting;
    for (const auto& [name, bytes] : s.before) harness::write_file(counting / name, bytes);
    std::string count_file = counting.path() + ".count";
    auto plain = run(counting, {{"FAULT_COUNT", count_file}}, s.arguments);
    ASSERT_EQ(plain.status, s.status) << s.name << harness::visible(plain.err);
    ASSERT_EQ(summary(harness::snapshot(counting.path())), summary(s.after)) << s.name;
    auto counts = counts_of(count_file);
    fs::remove(count_file);
    int injected = 0;
    for (long at = 1; at <= counts[kind] + 1; ++at) {
        for (const char* mode : {"fail", "kill"}) {
            SCOPED_TRACE(std::string(s.name) + ": " + mode + " " + kind + " #" + std::to_string(at));
            harness::ScratchDir dir;
            for (const auto& [name, bytes] : s.before) harness::write_file(dir / name, bytes);
            auto result =
                run(dir, {{"FAULT_CALL", kind}, {"FAULT_AT", std::to_string(at)}, {"FAULT_MODE", mode}}, s.arguments);
            ++injected;
            auto left = harness::snapshot(dir.path());
            bool killed = result.status == 128 + 9;
            // Under wine, cmd now and then cannot start a program on a busy
            // machine and says so: the unpacker then writes nothing, as when
            // a fault stops it, and a run that fails only for what the
            // unpacker writes goes on with the nodediff that lay there.
            auto not_started = [](const harness::Result& r) {
                return harness::windows_programs() && r.err.find("Can't recognize '") != std::string::npos;
            };
            const bool unpacked_nothing = not_started(result) && s.status != 0;
            // A run that fails after some steps leaves the state after the
            // last of them: the failing step's own start.
            const std::vector<Files> states = states_by_step(s);
            const std::size_t made = steps_reported(result.err);
            ASSERT_LT(made, states.size()) << harness::visible(result.err);
            const Files& from = states[made];
            const Files& to = made + 1 < states.size() ? states[made + 1] : s.after;
            if (result.status == 0) {
                EXPECT_EQ(summary(left), summary(s.status == 0 ? s.after : s.after_a_failed_unpack))
                    << "reported success without the new state";
            } else if (result.status == 1 && !s.finished.empty() && made == 0) {
                // A run that finishes an earlier one fails before it changes
                // anything, or once that one is finished, or leaves the record
                // for the next run; a deletion it reports failed leaves the
                // state it was deleting towards.
                const bool deletion = result.err.find(" not deleted!\n") != std::string::npos;
                // A leftover of the killed run whose removal was struck stays,
                // to be replaced when a run writes its own.
                Files kept = left, before = s.before;
                if (std::string(kind) == "unlink")
                    for (const char* leftover : {".korven.new", ".korven.rec.new"})
                        if (kept.count(leftover) && before.count(leftover) &&
                            kept.at(leftover) == before.at(leftover)) {
                            kept.erase(leftover);
                            before.erase(leftover);
                        }
                EXPECT_TRUE(summary(kept) == summary(before) || summary(kept) == summary(s.finished) ||
                            kept.count(".korven.rec") ||
                            (deletion && (new_state_with_reported_leftovers(kept, s.finished, result.err) ||
                                          new_state_with_reported_leftovers(kept, s.after, result.err))))
                    << "failed in no state a run may leave: " << summary(left) << harness::visible(result.err);
                EXPECT_TRUE(deletion || is_file_failure(failure_message(result.err.substr(banner.size()))))
                    << "no failure message: " << harness::visible(result.err);
            } else if (result.status == 1 && result.err.find(" not deleted!\n") != std::string::npos) {
                EXPECT_TRUE(new_state_with_reported_leftovers(left, unpacked_nothing ? s.after_a_failed_unpack : to,
                                                              result.err))
                    << "a deletion failed, but not as reported: " << harness::visible(result.err);
            } else if (result.status == 1 &&
                       result.err.find("not every change could be taken back") != std::string::npos) {
                // A fault while a failed run takes its changes back: they are recorded for the next run.
                EXPECT_TRUE(left.count(".korven.rec")) << harness::visible(result.err);
                EXPECT_NE(s.status, 0) << "only a run that fails on its own meets a second fault";
            } else if (result.status == 1) {
                // The earlier run's end is the old state of this one.
                const bool finished_only = made == 0 && !s.finished.empty() && summary(left) == summary(s.finished);
                if (!finished_only) {
                    EXPECT_EQ(summary(left), summary(from))
                        << "failed, but the directory changed" << harness::visible(result.err);
                }
                EXPECT_EQ(result.err.substr(0, banner.size()), banner);
                EXPECT_TRUE(is_file_failure(failure_message(result.err.substr(banner.size()))))
                    << "no failure message: " << harness::visible(result.err);
            } else {
                ASSERT_TRUE(killed) << "status " << result.status << harness::visible(result.err);
            }
            if (killed || result.status == 1) {
                // The next run puts right what is left, before anything else, and goes on.
                // A next run whose unpacker cmd could not start has taken its
                // changes back and is made again.
                auto again = harness::run({KORVEN_BIN, s.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
                for (int retry = 0; retry < 2 && again.status != 0 && not_started(again); ++retry)
                    again = harness::run({KORVEN_BIN, s.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
                bool unpacker_not_started = again.status == 0 && not_started(again);
                const std::string after_next = summary(harness::snapshot(dir.path()));
                // A run whose own unpacker wrote nothing may have gone on to the
                // new state of the nodediff that lay there before its fault.
                if (unpacked_nothing && after_next == summary(s.after_a_failed_unpack)) continue;
                EXPECT_EQ(after_next,
                          summary(unpacker_not_started && s.status != 0 ? s.after_a_failed_unpack : s.after))
                    << "after the next run: " << harness::visible(again.err);
            }
        }
    }
    std::cout << "faults injected into korven runs (" << s.name << ", " << kind << "): " << injected << "\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, KorvenSweep, every_kind_of_call(korven_scenarios),
                         named_by_id_and_kind(korven_scenarios));

TEST_F(Faults, EveryDeletionThatFailsIsReportedAndTheNewListStays) {
    struct Row {
        const char* name;
        const char* undeletable;  // the files whose deletion fails
        std::vector<std::string> arguments;
        std::string messages;
        Files stay;
    };
    const std::string ann = "\nnodelist.360+nodediff.002=nodelist.002\n";
    const bool zip = harness::have("zip");
    const std::string archive = zip ? zip_of("NODEDIFF.002", diff) : "";
    // Each file that stays is named with where and why (EACCES here).
    auto refused = [](const std::string& name) {
        return "  <dir>/" + name +
               ": Permission denied\n"
               "  the user that runs it lacks the permission: the nodelist directory and its files "
               "must belong to that user or be open to it\n";
    };
    const Row rows[] = {
        {"the old list at the turn of the year",
         "nodelist.360",
         {},
         "\nnodelist.360 not deleted!\n" + refused("nodelist.360"),
         {{"nodelist.360", old_list}}},
        {"old list and nodediff",
         "nodelist.360,nodediff.002",
         {},
         "\nnodelist.360 not deleted!\n" + refused("nodelist.360") + "\nnodediff.002 not deleted!\n" +
             refused("nodediff.002"),
         {{"nodelist.360", old_list}, {"nodediff.002", diff}}},
        {"the archive with -d",
         "nodediff.Z02",
         {"-d"},
         "\nnodediff.Z02 not deleted!\n" + refused("nodediff.Z02"),
         {{"nodediff.Z02", archive}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.arguments.empty() && !zip) continue;
        harness::ScratchDir dir;
        Files before{{"nodelist.360", old_list}, {"nodediff.002", diff}};
        if (!r.arguments.empty()) before = {{"nodelist.360", old_list}, {"nodediff.Z02", archive}};
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        auto result = run(
            dir, {{"FAULT_CALL", "unlink"}, {"FAULT_AT", "0"}, {"FAULT_NAME", r.undeletable}, {"FAULT_ERRNO", "13"}},
            r.arguments);
        EXPECT_EQ(result.status, 1);
        std::string unpacked = r.arguments.empty() ? ""
                                                   : "\npkunzip -o " + dir.path() + "/.korven.copy.nodediff.Z02 " +
                                                         dir.path() + "/\n  extracted NODEDIFF.002\n";
        const std::string stays =
            "  the new nodelist is in place and taken for the newest; the next run of korven deletes what is left "
            "first\n";
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(harness::with_dir(banner + unpacked + ann + r.messages + stays, dir.path())));
        // The committed record stays beside what is left, so that no reader
        // takes the old list for the newest.
        Files left = harness::snapshot(dir.path());
        EXPECT_EQ(left[".korven.rec"].rfind("version 2\ncommit\n", 0), 0u) << left[".korven.rec"];
        left.erase(".korven.rec");
        Files after = r.stay;
        after["nodelist.002"] = new_list;
        EXPECT_EQ(summary(left), summary(after));

        // The next run deletes what is left first, says so, and that
        // finishes its step: no nodediff.009 has come yet.
        auto next = harness::run({KORVEN_BIN, r.arguments, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(next.status, 0) << harness::visible(next.err);
        std::string deleted;
        for (const char* name : {"nodelist.360", "nodediff.002", "nodediff.Z02"})  // in the record's order
            if (r.stay.count(name))
                deleted += "  " + std::string(name) + " deleted: the last run of korven used it up and left it\n";
        EXPECT_EQ(harness::visible(next.err.substr(0, banner.size() + deleted.size())),
                  harness::visible(banner + deleted));
        EXPECT_EQ(summary(harness::snapshot(dir.path())), summary(Files{{"nodelist.002", new_list}}));
    }
}

TEST_F(Faults, MiraskAndVardusNeverReportSuccessAfterAFailedWrite) {
    const std::string list = "Zone,1,Z\r\nHost,5,N\r\n" + old_list.substr(old_list.find('\n') + 1) + "Host,6,M\r\n";
    int injected = 0;
    for (const char* mode : {"fail", "kill"}) {
        for (const char* kind : {"open", "read", "write", "close"}) {
            for (long at = 1; at <= 6; ++at) {
                SCOPED_TRACE(std::string(mode) + " " + kind + " #" + std::to_string(at));
                std::map<std::string, std::string> fault{
                    {"FAULT_CALL", kind}, {"FAULT_AT", std::to_string(at)}, {"FAULT_MODE", mode}};
                harness::ScratchDir dir;
                harness::write_file(dir / "nodelist.074", list);
                auto env = fault;
                env["TAVO"] = dir.path();
                auto mirask = harness::run({MIRASK_BIN, {"1:5"}, dir.path(), env, ""});
                auto left = harness::snapshot(dir.path());
                EXPECT_EQ(left["nodelist.074"], list) << "the nodelist was touched";
                // "done!" only after the whole extract is written (a kill may
                // still come after it, while the process closes its files).
                if (mirask.err.find("done!") != std::string::npos) {
                    EXPECT_EQ(left["1_5.074"], list.substr(10, list.size() - 10 - 10)) << "done! with a wrong extract";
                }
                if (mirask.status != 0) {
                    EXPECT_EQ(mirask.status, std::string(mode) == "kill" ? 128 + 9 : 1);
                }
                auto vardus = harness::run({VARDUS_BIN, {"ok"}, dir.path(), fault, list, dir / "list.txt"});
                if (vardus.err.find("done!") != std::string::npos) {
                    // Header, a separator at the Zone and at each Host, the nodes, footer.
                    EXPECT_EQ(harness::read_file(dir / "list.txt").size(), 81u * (3 + 3 + 3000 + 3))
                        << "done! with a short list";
                }
                if (vardus.status != 0) {
                    EXPECT_EQ(vardus.status, std::string(mode) == "kill" ? 128 + 9 : 1) << harness::visible(vardus.err);
                }
                injected += 2;
            }
        }
    }
    std::cout << "faults injected into mirask and vardus runs: " << injected << "\n";
}

// The files as the programs can tell them apart: on Windows the file
// system holds one file per name, whatever its case, and the case a name is
// left in is the file system's (wine keeps that of the file a rename
// replaced). Two names of one file would show as a name marked twice.
Files in_any_case(const Files& files) {
    if (!harness::windows_programs()) return files;
    Files folded;
    for (const auto& [name, bytes] : files) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!folded.emplace(key, bytes).second) folded[key + " (twice)"] = bytes;
    }
    return folded;
}

// Every call of every kind that TEBLON, MIRASK, VARDUS and the unpackers
// make, failed once or cut short: a run that reports success has done all of
// it, one that fails names a file and why, every file it writes is the old
// one or the new one, whole, and what a killed run leaves under a hidden
// name of its own goes with the next run, which then does it all. A killed
// run's leftover lies there from the start, so that its removal is swept too.
// A net of one zone, and the extract that MIRASK makes of it.
const std::string zoned_list = "Zone,1,Z\r\nHost,5,N\r\n" + old_list.substr(old_list.find('\n') + 1) + "Host,6,M\r\n";

struct ProgramCase {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;  // <dir> stands for the directory
    Files before;
    Files after;
    int status = 0;
    std::string input = {};
};

// The unpacker's case: each member replaces the file of its name in any case.
ProgramCase unpacker_case(const char* name, const std::string& kind, const std::string& program, const char* flag) {
    const Files members{{"NODEDIFF.074", diff}, {"README.TXT", "about"}};
    const std::string archive = harness::archive_of(kind, members);
    Files after = members;
    after["a." + kind] = archive;
    return {name,
            program,
            {flag, "<dir>/a." + kind, "<dir>"},
            {{"a." + kind, archive},
             {"nodediff.074", "old"},
             {"README.TXT", "old"},
             {".unpack.tmp.00000000000000aa", "half"}},
            after};
}

struct ProgramCaseMaker {
    const char* id;     // the test's name
    const char* needs;  // a tool the case needs, or nothing
    std::function<ProgramCase()> make;
};

const std::vector<ProgramCaseMaker>& program_cases() {
    static const std::vector<ProgramCaseMaker> makers{
        {"teblon", nullptr,
         [] {
             return ProgramCase{
                 "teblon", TEBLON_BIN, {}, {{"nodelist.067", full_list_of(67)}}, {{"nodelist.067", full_list_of(67)}}};
         }},
        {"mirask", nullptr,
         [] {
             const std::string extract = zoned_list.substr(10, zoned_list.size() - 10 - 10);
             return ProgramCase{"mirask over an older extract",
                                MIRASK_BIN,
                                {"1:5"},
                                {{"nodelist.074", zoned_list},
                                 {"1_5.074", "old extract\r\n"},
                                 {".mirask.tmp.00000000000000aa", "half"}},
                                {{"nodelist.074", zoned_list}, {"1_5.074", extract}}};
         }},
        {"vardus", nullptr, [] { return ProgramCase{"vardus", VARDUS_BIN, {"ok"}, {}, {}, 0, zoned_list}; }},
        {"pkunzip", "zip", [] { return unpacker_case("pkunzip", "zip", PKUNZIP_BIN, "-o"); }},
        {"pkunpak", "arc", [] { return unpacker_case("pkunpak", "arc", PKUNPAK_BIN, "-r"); }},
    };
    return makers;
}

// Every call of one kind that TEBLON, MIRASK, VARDUS or an unpacker makes,
// failed once or cut short: a run that reports success has done all of it,
// one that fails names a file and why, every file it writes is the old one
// or the new one, whole, and what a killed run leaves under a hidden name of
// its own goes with the next run, which then does it all. A killed run's
// leftover lies there from the start, so that its removal is swept too.
class ProgramSweep : public ::testing::TestWithParam<std::tuple<std::size_t, const char*>> {};

TEST_P(ProgramSweep, EndsInTheOldStateOrTheNewOne) {
    const auto& [index, kind] = GetParam();
    const ProgramCaseMaker& maker = program_cases()[index];
    if (maker.needs && !harness::have(maker.needs)) GTEST_SKIP() << "needs " << maker.needs;
    const ProgramCase c = maker.make();
    // The suite's messages for a file that could not be read or written.
    auto names_a_file_failure = [](const std::string& err) {
        const std::string message = failure_message(err);
        for (std::string_view end : {" not read!", " not written!", " not opened!", " not found!", " not deleted!",
                                     " not made durable!", ": not opened", ": not written"})
            if (message.size() > end.size() && message.compare(message.size() - end.size(), end.size(), end) == 0)
                return true;
        const std::string_view read_error = "read error)";
        return message.find(": damaged archive (") != std::string::npos &&
               message.compare(message.size() - read_error.size(), read_error.size(), read_error) == 0;
    };
    int injected = 0;
    auto run_case = [&](const harness::ScratchDir& dir, std::map<std::string, std::string> env) {
        env["TAVO"] = dir.path();
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments) arguments.push_back(harness::with_dir(a, dir.path()));
        return harness::run({c.program, arguments, dir.path(), env, c.input});
    };
    auto fresh = [&](const harness::ScratchDir& dir) {
        for (const auto& [name, bytes] : c.before) harness::write_file(dir / name, bytes);
    };
    Files shown_before;  // as a snapshot shows it
    for (const auto& [name, bytes] : c.before) shown_before[harness::with_run_names(name)] = bytes;
    shown_before = in_any_case(shown_before);
    const Files after = in_any_case(c.after);
    // A leftover that could not be removed stays, as it may: no name
    // lookup ever takes it for anything, and the next run removes it.
    auto without_old_leftover = [&](Files files) {
        for (const auto& [name, bytes] : shown_before)
            if (name.find(".tmp.<run>") != std::string::npos && files.count(name) && files[name] == bytes)
                files.erase(name);
        return files;
    };
    harness::ScratchDir counting;
    fresh(counting);
    const std::string count_file = counting.path() + ".count";
    auto plain = run_case(counting, {{"FAULT_COUNT", count_file}});
    ASSERT_EQ(plain.status, c.status) << c.name << harness::visible(plain.err);
    ASSERT_EQ(in_any_case(harness::snapshot(counting.path())), after) << c.name;
    auto counts = counts_of(count_file);
    fs::remove(count_file);
    for (long at = 1; at <= counts[kind]; ++at) {
        for (const char* mode : {"fail", "kill"}) {
            SCOPED_TRACE(std::string(c.name) + ": " + mode + " " + kind + " #" + std::to_string(at));
            harness::ScratchDir dir;
            fresh(dir);
            auto result = run_case(dir, {{"FAULT_CALL", kind}, {"FAULT_AT", std::to_string(at)}, {"FAULT_MODE", mode}});
            ++injected;
            const Files left = in_any_case(harness::snapshot(dir.path()));
            if (result.status == c.status) {
                EXPECT_EQ(without_old_leftover(left), after) << "reported success without the new state";
                EXPECT_EQ(plain.err, result.err);
                EXPECT_EQ(plain.out, result.out);
            } else if (std::string(mode) == "kill") {
                EXPECT_EQ(result.status, 128 + 9) << harness::visible(result.err);
            } else {
                EXPECT_EQ(result.status, 1);
                EXPECT_TRUE(names_a_file_failure(result.err)) << harness::visible(result.err);
            }
            // Each file the old one or the new one, whole; a hidden one only after a kill.
            for (const auto& [name, bytes] : left) {
                auto old_one = shown_before.find(name);
                auto new_one = after.find(name);
                bool whole = (old_one != shown_before.end() && old_one->second == bytes) ||
                             (new_one != after.end() && new_one->second == bytes);
                bool own_leftover = name.find(".tmp.<run>") != std::string::npos && result.status == 128 + 9;
                EXPECT_TRUE(whole || own_leftover) << name << " left: " << harness::visible(bytes);
            }
            if (result.status != c.status || left != after) {
                auto again = run_case(dir, {});
                EXPECT_EQ(again.status, c.status) << harness::visible(again.err);
                EXPECT_EQ(in_any_case(harness::snapshot(dir.path())), after) << "after the next run";
            }
        }
    }
    std::cout << "faults injected into " << c.name << " runs (" << kind << "): " << injected << "\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramSweep, every_kind_of_call(program_cases), named_by_id_and_kind(program_cases));

}  // namespace

namespace {

// The first failed read or write of a run, and the lines of detail that say
// which file and why, in the system's words.
TEST(FaultDetails, NotReadAndNotWrittenSayWhichFileAndWhy) {
    struct Row {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
        const char* call;
        std::string err;  // the end of standard error; <dir> stands for the nodelist directory
    };
    const Row rows[] = {
        {"korven reads the old nodelist first",
         KORVEN_BIN,
         {},
         "read",
         "\nnodelist.067 not read!\n  <dir>/nodelist.067: Input/output error\n"},
        {"korven writes the new list under its temporary name",
         KORVEN_BIN,
         {},
         "write",
         "\nnodelist.074 not written!\n  <dir>/.korven.new: No space left on device\n  the disk is full: make room "
         "there and run it again\n"},
        {"korven's fsync of the new list",
         KORVEN_BIN,
         {},
         "fsync",
         "\nnodelist.074 not written!\n  <dir>/.korven.new: Input/output error\n"},
        {"teblon", TEBLON_BIN, {}, "read", "\nnodelist.067 not read!\n  <dir>/nodelist.067: Input/output error\n"},
        {"mirask reads",
         MIRASK_BIN,
         {"1:5"},
         "read",
         "\nnodelist.067 not read!\n  <dir>/nodelist.067: Input/output error\n"},
        {"mirask writes",
         MIRASK_BIN,
         {"1:5"},
         "write",
         "\n1_5.067 not written!\n  <dir>/1_5.067: No space left on device\n  the disk is full: make room there and "
         "run it again\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        harness::ScratchDir dir;
        const std::size_t body = old_list.find('\n') + 1;
        harness::write_file(dir / "nodelist.067",
                            old_list.substr(0, body) + "Zone,1,Z\r\nHost,5,N\r\n" + old_list.substr(body));
        harness::write_file(dir / "nodediff.074", diff + "C2\r\n");  // the Zone and Host lines too
        auto result = harness::run({r.program,
                                    r.arguments,
                                    dir.path(),
                                    {{"TAVO", dir.path()}, {"FAULT_CALL", r.call}, {"FAULT_AT", "1"}},
                                    ""});
        EXPECT_EQ(result.status, 1);
        std::string expected = harness::with_dir(r.err, dir.path());
        expect_error_output_ends_with(result, expected);
    }
}

}  // namespace

namespace {

// A large list: a read that fails at its first window, the next or one
// deep inside is "not read!", as one in the first line is.
TEST(FaultDetails, TeblonNotReadAnywhereInALargeList) {
    harness::ScratchDir dir;
    const std::size_t body = old_list.find('\n') + 1;
    std::string list = old_list.substr(0, body);
    while (list.size() < (10u << 20)) list += old_list.substr(body, old_list.size() - body - 1);
    harness::write_file(dir / "nodelist.067", list + "\x1A");
    const std::string expected =
        harness::with_dir("\nnodelist.067 not read!\n  <dir>/nodelist.067: Input/output error\n", dir.path());
    // The first read takes the first line; the windows of the rest follow.
    for (const char* at : {"1", "2", "3", "40"}) {
        SCOPED_TRACE(at);
        auto result = harness::run(
            {TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_CALL", "read"}, {"FAULT_AT", at}}, ""});
        EXPECT_EQ(result.status, 1);
        expect_error_output_ends_with(result, expected);
    }
    auto whole = harness::run(
        {TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_CALL", "read"}, {"FAULT_AT", "100000"}}, ""});
    EXPECT_EQ(whole.status, 255);  // read to its end: the repeated body does not match the first line's CRC
}

}  // namespace

namespace {

// A large list: a read that fails at its first block, the next or one
// deep inside is "not read!" with the reason, as in a small list.
TEST(FaultDetails, MiraskNotReadInALargeList) {
    harness::ScratchDir dir;
    const std::size_t body = old_list.find('\n') + 1;
    std::string list = old_list.substr(0, body);
    while (list.size() < (10u << 20)) list += old_list.substr(body, old_list.size() - body - 1);
    harness::write_file(dir / "nodelist.067", list + "Zone,1,Z\r\nHost,5,N\r\n,1,A,B,C,D,E\r\n\x1A");
    const std::string expected =
        harness::with_dir("\nnodelist.067 not read!\n  <dir>/nodelist.067: Input/output error\n", dir.path());
    for (const char* at : {"1", "2", "40"}) {  // the first read, the next, one deep inside
        SCOPED_TRACE(at);
        auto result = harness::run(
            {MIRASK_BIN, {"1:5"}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_CALL", "read"}, {"FAULT_AT", at}}, ""});
        EXPECT_EQ(result.status, 1);
        expect_error_output_ends_with(result, expected);
        EXPECT_FALSE(fs::exists(dir / "1_5.067"));
    }
}

}  // namespace

namespace {

// An extract of the same name lies in the directory: when the new one's
// sync fails, the old one stays, "not written!"; when the directory's sync
// after the rename fails, the new one has replaced it and stays, and the
// message says it is in place but may not last a crash.
TEST(FaultDetails, MiraskLeavesTheOldExtractOrTheNewOne) {
    const std::string list = ";A list\r\nZone,1,Z\r\nHost,5,N\r\n,1,A,B,C,D,E\r\n\x1A";
    const std::string extract = "Host,5,N\r\n,1,A,B,C,D,E\r\n";
    struct Row {
        const char* at;  // the file's sync, then the directory's
        const char* left;
        const char* err;  // after the banner and the search
    };
    const Row rows[] = {
        {"1", "old extract\r\n", "\n1_5.067 not written!\n  <dir>/1_5.067: Input/output error\n"},
        {"2", extract.c_str(),
         "\n1_5.067 in place, not made durable!\n  <dir>/: Input/output error\n  the extract is complete under its "
         "name, but the directory could not be synced: a crash may still lose it; run mirask again\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        // Windows has no directory to sync: the move itself is written through.
        if (harness::windows_programs() && std::string(r.at) == "2") continue;
        harness::ScratchDir dir;
        harness::write_file(dir / "nodelist.067", list);
        harness::write_file(dir / "1_5.067", "old extract\r\n");
        auto result = harness::run(
            {MIRASK_BIN, {"1:5"}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_CALL", "fsync"}, {"FAULT_AT", r.at}}, ""});
        EXPECT_EQ(result.status, 1);
        expect_error_output_ends_with(result, harness::with_dir(r.err, dir.path()));
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.067", list}, {"1_5.067", r.left}}));
    }
}

}  // namespace

namespace {

// A large old list: a read that fails during the apply is "not read!" with
// the reason, and the directory holds what it held before.
TEST(FaultDetails, KorvenNotReadInALargeList) {
    harness::ScratchDir dir;
    const std::size_t body = old_list.find('\n') + 1;
    std::string list = old_list.substr(0, body);
    long lines = 1;
    while (list.size() < (10u << 20)) {
        list += old_list.substr(body, old_list.size() - body);
        lines += 3000;
    }
    std::string copy_all = old_list.substr(0, body);
    for (long left = lines; left > 0; left -= 32767) copy_all += "C" + std::to_string(std::min(left, 32767L)) + "\r\n";
    const Files before{{"nodelist.067", list + "\x1A"}, {"nodediff.074", copy_all}};
    for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
    const std::string expected =
        harness::with_dir("\nnodelist.067 not read!\n  <dir>/nodelist.067: Input/output error\n", dir.path());
    // The first lines of both files take the first six reads, read once as
    // the next step is looked for and once by the sequence check; then the
    // apply's: the first, the next, one deep inside.
    for (const char* at : {"7", "8", "40"}) {
        SCOPED_TRACE(at);
        auto result = harness::run(
            {KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_CALL", "read"}, {"FAULT_AT", at}}, ""});
        EXPECT_EQ(result.status, 1);
        expect_error_output_ends_with(result, expected);
        EXPECT_EQ(harness::snapshot(dir.path()), before);
    }
    auto whole = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"nodelist.074", list + "\x1A"}}));
}

}  // namespace

namespace {

// A large list: a read or a write that fails at any block is "not read!"
// or "not written!" with the reason, as in a small list, and never "done!".
TEST(FaultDetails, VardusFailuresInALargeList) {
    harness::ScratchDir dir;
    const std::size_t body = old_list.find('\n') + 1;
    std::string list = "Zone,1,Z\r\nHost,5,N\r\n";
    while (list.size() < (10u << 20)) list += old_list.substr(body);
    struct Row {
        const char* call;
        const char* at;
        std::string err;
    };
    const std::string not_read = "\nstandard input not read!\n  standard input: Input/output error\n";
    const std::string not_written = "\nstandard output not written!\n  standard output: No space left on device\n";
    // The first read or write, the next, one deep inside.
    const Row rows[] = {{"read", "1", not_read},     {"read", "2", not_read},     {"read", "40", not_read},
                        {"write", "1", not_written}, {"write", "2", not_written}, {"write", "40", not_written}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.call) + " #" + r.at);
        auto result =
            harness::run({VARDUS_BIN, {"ok"}, dir.path(), {{"FAULT_CALL", r.call}, {"FAULT_AT", r.at}}, list});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err), harness::visible(harness::vardus_banner + r.err));
    }
}

}  // namespace

namespace {

// The failures of korven's own steps around the nodediff and its record,
// and of the unpackers' writes: each message with the path concerned, the
// system's reason and the hint for a common cause, planned at the named call.
TEST(FaultDetails, RecordSetAsideAndUnpackerFailuresSayWhereAndWhy) {
    SKIP_FOR_WINDOWS_PROGRAMS("the system's reasons are the host's own words");
    struct Row {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;  // <dir> stands for the nodelist directory
        Files before;
        std::map<std::string, std::string> fault;
        std::string err;   // the whole of standard error
        Files after = {};  // empty: the directory as it was before
    };
    const std::string denied =
        "  the user that runs it lacks the permission: the nodelist directory and its files "
        "must belong to that user or be open to it\n";
    const std::string full = "  the disk is full: make room there and run it again\n";
    const std::string head = ";A Record Test Nodelist -- Day number 362 : 00000\r\n";
    const std::string list = head + ",1,A,B,C,D,E\r\n";
    // The turn of the year, with a stale list of the new name in another
    // case: it is set aside, so the record is written before the new list.
    const Files year_end{{"nodelist.362", list}, {"nodediff.004", head + "C2\r\n"}};
    Files stale = year_end;
    stale["NODELIST.004"] = "stale";
    const std::string ann = "\nnodelist.362+nodediff.004=nodelist.004\n";
    // A plain nodediff beside an archive that holds none: set aside while
    // the unpacker runs, and brought back when it leaves none.
    Files beside_archive = year_end;
    const bool zip = harness::have("zip");
    if (zip) beside_archive["nodediff.Z04"] = zip_of("README.1ST", "about");
    const std::string unpacking = "\npkunzip -o <dir>/.korven.copy.nodediff.Z04 <dir>/\n  extracted README.1ST\n";
    // What an earlier run cut short left: an undo of a set-aside list, and a
    // commit with the new list complete under its temporary name or in place.
    Files undo = year_end;
    undo[".korven.rec"] = "undo\naside .korven.old.NODELIST.004 NODELIST.004\n";
    undo[".korven.old.NODELIST.004"] = "stale";
    const std::string commit = harness::written_record("commit\nnew nodelist.004 " + std::to_string(list.size() + 1) +
                                                       "\nused nodelist.362\nused nodediff.004\n");
    Files committed = year_end;
    committed[".korven.rec"] = commit;
    committed[".korven.new"] = list + "\x1A";
    Files placed{{".korven.rec", commit}, {"nodelist.004", list + "\x1A"}};
    // A run that fails on its own after setting the stale list aside, and
    // takes everything back but its record.
    const std::string other_head = ";Another Nodelist -- Day number 362 : 00000\r\n";
    Files stale_out_of_sequence = stale;
    stale_out_of_sequence["nodediff.004"] = other_head + "C2\r\n";
    Files with_undo_of_nothing = stale_out_of_sequence;
    with_undo_of_nothing[".korven.rec"] = harness::written_record(
        "undo\naside .korven.old.NODELIST.004 NODELIST.004\nused nodelist.362\nused nodediff.004\n");
    const std::string korven = KORVEN_BIN;
    std::vector<Row> rows = {
        {"the record cannot be created",
         korven,
         {},
         stale,
         {{"FAULT_CALL", "open"}, {"FAULT_AT", "0"}, {"FAULT_NAME", ".korven.rec.new"}, {"FAULT_ERRNO", "13"}},
         banner + ann +
             "\n.korven.rec not written!\n  <dir>/.korven.rec.new: Permission denied\n"
             "  the record of the run's changes is written there first, then renamed\n" +
             denied},
        {"the record is not written",
         korven,
         {},
         stale,
         {{"FAULT_CALL", "write"}, {"FAULT_AT", "1"}},
         banner + ann + "\n.korven.rec not written!\n  <dir>/.korven.rec.new: No space left on device\n" + full},
        {"the record is not put in place",
         korven,
         {},
         stale,
         {{"FAULT_CALL", "rename"}, {"FAULT_AT", "1"}, {"FAULT_NAME", ".korven.rec"}},
         banner + ann + "\n.korven.rec not written!\n  <dir>/.korven.rec: Input/output error\n"},
        {"the commit's record is not written",
         korven,
         {},
         stale,
         {{"FAULT_CALL", "write"}, {"FAULT_AT", "3"}},
         banner + ann + "\n.korven.rec not written!\n  <dir>/.korven.rec.new: No space left on device\n" + full},
        {"the stale list cannot be set aside",
         korven,
         {},
         stale,
         {{"FAULT_CALL", "rename"}, {"FAULT_AT", "1"}, {"FAULT_NAME", "NODELIST.004"}, {"FAULT_ERRNO", "13"}},
         banner + ann +
             "\nNODELIST.004 not set aside!\n  <dir>/NODELIST.004: Permission denied\n"
             "  it was to be set aside as .korven.old.NODELIST.004 until the run ends\n" +
             denied},
        {"the plain nodediff cannot be set aside",
         korven,
         {},
         beside_archive,
         {{"FAULT_CALL", "rename"}, {"FAULT_AT", "1"}, {"FAULT_NAME", "nodediff.004"}, {"FAULT_ERRNO", "13"}},
         banner +
             "\nnodediff.004 not set aside!\n  <dir>/nodediff.004: Permission denied\n"
             "  it was to be set aside as .korven.old.nodediff.004 until the run ends\n" +
             denied},
        {"the plain nodediff cannot be brought back",
         korven,
         {},
         beside_archive,
         {{"FAULT_CALL", "rename"}, {"FAULT_AT", "2"}, {"FAULT_NAME", "nodediff.004"}, {"FAULT_ERRNO", "13"}},
         banner + unpacking +
             "\nnodediff.004 not restored!\n  <dir>/.korven.old.nodediff.004: Permission denied\n"
             "  it was set aside there and was to come back as nodediff.004\n" +
             denied},
        {"an undo cannot restore what it set aside",
         korven,
         {},
         undo,
         {{"FAULT_CALL", "rename"},
          {"FAULT_AT", "0"},
          {"FAULT_NAME", ".korven.old.NODELIST.004"},
          {"FAULT_ERRNO", "13"}},
         banner +
             "\nNODELIST.004 not restored!\n  <dir>/.korven.old.NODELIST.004: Permission denied\n"
             "  it was set aside there and was to come back as NODELIST.004\n" +
             denied},
        {"a commit cannot put the new list in place",
         korven,
         {},
         committed,
         {{"FAULT_CALL", "rename"}, {"FAULT_AT", "0"}, {"FAULT_NAME", ".korven.new"}, {"FAULT_ERRNO", "13"}},
         banner +
             "\nnodelist.004 not written!\n  <dir>/nodelist.004: Permission denied\n"
             "  it lies complete as <dir>/.korven.new: the next run of korven puts it in place\n" +
             denied},
        {"a finished commit's record cannot be deleted",
         korven,
         {},
         placed,
         {{"FAULT_CALL", "unlink"}, {"FAULT_AT", "0"}, {"FAULT_NAME", ".korven.rec"}, {"FAULT_ERRNO", "13"}},
         banner + "\n.korven.rec not deleted!\n  <dir>/.korven.rec: Permission denied\n" + denied,
         {{".korven.rec", commit}, {"nodelist.004", list + "\x1A"}}},
        {"a whole run's record cannot be deleted",
         korven,
         {},
         year_end,
         {{"FAULT_CALL", "unlink"}, {"FAULT_AT", "0"}, {"FAULT_NAME", ".korven.rec"}, {"FAULT_ERRNO", "13"}},
         banner + ann + "\n.korven.rec not deleted!\n  <dir>/.korven.rec: Permission denied\n" + denied,
         {{".korven.rec", commit}, {"nodelist.004", list + "\x1A"}}},
        {"a failed run's record cannot be deleted",
         korven,
         {},
         stale_out_of_sequence,
         {{"FAULT_CALL", "unlink"}, {"FAULT_AT", "0"}, {"FAULT_NAME", ".korven.rec"}, {"FAULT_ERRNO", "13"}},
         banner + ann + "files not in sequence!\n  <dir>/nodelist.362: " + head.substr(0, head.size() - 2) +
             "\n  <dir>/nodediff.004: " + other_head.substr(0, other_head.size() - 2) +
             "\n  the nodediff applies to the nodelist whose first line it copies\n"
             "  not every change could be taken back: the next run of korven does it first\n"
             "  left for it: .korven.rec\n",
         with_undo_of_nothing},
    };
    const Files member{{"NODEDIFF.004", head}};
    if (harness::have("zip")) {
        const std::string pkunzip = harness::program("fault/pkunzip");
        const Files zipped{{"a.zip", zip_of(member)}};
        rows.push_back({"pkunzip's member is not written",
                        pkunzip,
                        {"-o", "<dir>/a.zip", "<dir>"},
                        zipped,
                        {{"FAULT_CALL", "write"}, {"FAULT_AT", "1"}},
                        "\nNODEDIFF.004: not written\n  <dir>/.unpack.tmp.<run>: No space left on device\n" + full});
        rows.push_back({"pkunzip's member is not put in place",
                        pkunzip,
                        {"-o", "<dir>/a.zip", "<dir>"},
                        zipped,
                        {{"FAULT_CALL", "rename"}, {"FAULT_AT", "1"}, {"FAULT_ERRNO", "13"}},
                        "\nNODEDIFF.004: not written\n  <dir>/NODEDIFF.004: Permission denied\n" + denied});
        rows.push_back({"pkunzip cannot read the archive",
                        pkunzip,
                        {"-o", "<dir>/a.zip", "<dir>"},
                        zipped,
                        {{"FAULT_CALL", "read"}, {"FAULT_AT", "1"}},
                        "\n<dir>/a.zip: damaged archive (read error)\n  <dir>/a.zip: Input/output error\n"});
    }
    if (harness::have("arc")) {
        const std::string pkunpak = harness::program("fault/pkunpak");
        const Files arced{{"a.arc", harness::archive_of("arc", member)}};
        rows.push_back({"pkunpak's member is not written",
                        pkunpak,
                        {"-r", "<dir>/a.arc", "<dir>"},
                        arced,
                        {{"FAULT_CALL", "write"}, {"FAULT_AT", "1"}},
                        "\nNODEDIFF.004: not written\n  <dir>/.unpack.tmp.<run>: No space left on device\n" + full});
        rows.push_back({"pkunpak's member is not put in place",
                        pkunpak,
                        {"-r", "<dir>/a.arc", "<dir>"},
                        arced,
                        {{"FAULT_CALL", "rename"}, {"FAULT_AT", "1"}, {"FAULT_ERRNO", "13"}},
                        "\nNODEDIFF.004: not written\n  <dir>/NODEDIFF.004: Permission denied\n" + denied});
        rows.push_back({"pkunpak cannot read the archive",
                        pkunpak,
                        {"-r", "<dir>/a.arc", "<dir>"},
                        arced,
                        {{"FAULT_CALL", "read"}, {"FAULT_AT", "1"}},
                        "\n<dir>/a.arc: damaged archive (a read error)\n  <dir>/a.arc: Input/output error\n"});
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.before.count("nodediff.004") && !zip && r.err.find("nodediff.004 not") != std::string::npos) continue;
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : r.before) harness::write_file(dir / name, bytes);
        std::vector<std::string> arguments;
        for (const auto& a : r.arguments) arguments.push_back(harness::with_dir(a, dir.path()));
        auto env = r.fault;
        env["TAVO"] = dir.path();
        auto result = harness::run({r.program, arguments, dir.path(), env, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err), harness::visible(harness::with_dir(r.err, dir.path())));
        EXPECT_EQ(summary(harness::snapshot(dir.path())), summary(r.after.empty() ? r.before : r.after));
    }
}

}  // namespace

namespace {

// A record put in place whose directory then fails to sync stays there: it
// has replaced the one before it, and when the undo that follows fails as
// well, it is what tells the next run which changes to take back. That run
// finishes the undo and then builds the new list.
TEST(FaultDetails, KorvenKeepsTheRecordOfChangesItCouldNotTakeBack) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows has no directory to sync");
    const std::string head = ";A Record Test Nodelist -- Day number 362 : 00000\r\n";
    const std::string list = head + ",1,A,B,C,D,E\r\n";
    // The stale list of the new name is set aside before the new list is
    // written, so the commit's record replaces the one that set it aside.
    const Files stale{{"nodelist.362", list}, {"nodediff.004", head + "C2\r\n"}, {"NODELIST.004", "stale"}};
    const std::string undo = harness::written_record(
        "undo\naside .korven.old.NODELIST.004 NODELIST.004\nused nodelist.362\nused nodediff.004\n");
    struct Row {
        const char* name;
        const char* fsync_at;  // the directory's sync that fails
        std::string err;
        Files left;
    };
    const std::vector<Row> rows = {
        {"after the record that sets the stale list aside", "2",
         "\n.korven.rec not written!\n  <dir>/.korven.rec: Input/output error\n", stale},
        {"after the commit's record, and the stale list cannot come back",
         "6",
         "\n.korven.rec not written!\n  <dir>/.korven.rec: Input/output error\n"
         "  not every change could be taken back: the next run of korven does it first\n"
         "  left for it: .korven.rec, .korven.old.NODELIST.004 (NODELIST.004 set aside)\n",
         {{"nodelist.362", list},
          {"nodediff.004", head + "C2\r\n"},
          {".korven.old.NODELIST.004", "stale"},
          {".korven.rec", undo}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : stale) harness::write_file(dir / name, bytes);
        auto result = harness::run({KORVEN_BIN,
                                    {},
                                    dir.path(),
                                    {{"TAVO", dir.path()},
                                     {"FAULT_CALL", "fsync"},
                                     {"FAULT_AT", r.fsync_at},
                                     {"FAULT_CALL_2", "rename"},
                                     {"FAULT_AT_2", "2"},
                                     {"FAULT_NAME_2", "NODELIST.004"},
                                     {"FAULT_ERRNO_2", "13"}},
                                    ""});
        EXPECT_EQ(result.status, 1);
        expect_error_output_ends_with(result, harness::with_dir(r.err, dir.path()));
        EXPECT_EQ(summary(harness::snapshot(dir.path())), summary(r.left));
        auto next = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(next.status, 0) << harness::visible(next.err);
        EXPECT_EQ(summary(harness::snapshot(dir.path())), summary(Files{{"nodelist.004", list + "\x1A"}}));
    }
}

}  // namespace

namespace {

// One host call of a run as the fault host's log gives it.
struct Call {
    std::string kind, path, other;
};

std::vector<Call> calls_in(const std::string& log) {
    std::vector<Call> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Call call;
        words >> call.kind >> call.path >> call.other;
        calls.push_back(call);
    }
    return calls;
}

std::string bare(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A power cut keeps only what a directory's sync made durable, names
// included. So the record is on disk before any change it names, and every
// change a commit stands on (the files set aside, those removed) is on disk
// before the commit's record: the log of korven's calls shows each rename
// and removal followed by the directory's sync before the record's next
// rename.
TEST(PowerCut, EveryChangeARecordStandsOnIsDurableBeforeTheRecord) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows has no directory to sync");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    const std::string head = ";A Power Cut Nodelist -- Day number 362 : 00000\r\n";
    const std::string list = head + ",1,A,B,C,D,E\r\n";
    const std::string zip = zip_of({{"NODEDIFF.004", head + "C2\r\n"}, {"README.TXT", "about"}});
    harness::ScratchDir dir;
    const Files before{{"nodelist.362", list},
                       {"nodediff.Z04", zip},
                       {"NODELIST.004", "stale"},
                       {"nodediff.004", "a stale plain one"},
                       {"readme.txt", "mine"}};
    for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
    const std::string log = dir.path() + ".log";
    auto result = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}, {"FAULT_LOG", log}}, ""});
    ASSERT_EQ(result.status, 0) << harness::visible(result.err);
    const std::vector<Call> calls = calls_in(log);
    fs::remove(log);
    const std::string directory_sync = dir.path() + "/";
    std::vector<std::string> pending;  // the changes since the directory's last sync
    int records = 0, commits = 0;
    for (const auto& call : calls) {
        if (call.kind == "fsync" && call.path == directory_sync) {
            pending.clear();
            continue;
        }
        if (call.kind != "rename" && call.kind != "unlink") continue;
        // The removal of a leftover of korven's own is no change a record names.
        if (call.kind == "unlink" && bare(call.path).rfind(".korven.", 0) == 0 &&
            bare(call.path).rfind(".korven.old.", 0) != 0)
            continue;
        if (call.kind == "rename" && bare(call.path) == ".korven.rec.new") {
            // The record goes in place only once every change before it is on disk.
            EXPECT_TRUE(pending.empty()) << "record " << records << " written before the sync of: " << pending.front();
            ++records;
            pending.clear();
            pending.push_back("the record itself");
            continue;
        }
        if (call.kind == "rename" && bare(call.path) == ".korven.new") ++commits;
        // The record that names a change is on disk before it.
        EXPECT_TRUE(pending.empty() || pending.front() != "the record itself")
            << call.kind << " " << bare(call.path) << " before its record's sync";
        pending.push_back(call.kind + " " + bare(call.path));
    }
    EXPECT_GE(records, 3) << "a record before the unpacker, after it, and the commit's";
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(summary(harness::snapshot(dir.path())),
              summary(Files{{"nodelist.004", list + "\x1A"}, {"README.TXT", "about"}}));
}

// The run that finds a killed run's record acts on it only once the
// directory is durable: the killed run's last rename may not be on disk
// yet, and a change of the finishing run could reach the disk before it.
TEST(PowerCut, AFinishingRunMakesTheDirectoryDurableBeforeItsFirstChange) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows has no directory to sync");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    for (const char* killed : {"plain", "zip"}) {
        SCOPED_TRACE(std::string("after a killed ") + killed + " run");
        const Scenario s = make_scenario(killed);
        const Files left = left_by_a_killed_run(s);
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : left) harness::write_file(dir / name, bytes);
        const std::string log = dir.path() + ".log";
        auto result =
            harness::run({KORVEN_BIN, s.arguments, dir.path(), {{"TAVO", dir.path()}, {"FAULT_LOG", log}}, ""});
        ASSERT_EQ(result.status, 0) << harness::visible(result.err);
        const std::vector<Call> calls = calls_in(log);
        fs::remove(log);
        bool synced = false, changed = false;
        for (const auto& call : calls) {
            if (call.kind == "fsync" && call.path == dir.path() + "/") synced = true;
            if (call.kind != "rename" && call.kind != "unlink") continue;
            // A half-written file of the killed run's own is no change of the record's.
            const std::string name = bare(call.path);
            if (call.kind == "unlink" && (name == ".korven.rec.new" || name == ".korven.new")) continue;
            EXPECT_TRUE(synced) << "the first change, " << call.kind << " " << name << ", before the directory's sync";
            changed = true;
            break;
        }
        EXPECT_TRUE(changed) << "the record was not acted on";
        EXPECT_EQ(summary(harness::snapshot(dir.path())), summary(s.after));
    }
}

}  // namespace

namespace {

// The hint follows the system's reason: a permission to give, a file system
// that cannot be written at all, a mark that no permission overrides.
TEST(FaultDetails, TheHintFollowsTheReason) {
    SKIP_FOR_WINDOWS_PROGRAMS("the system's reasons are the host's own words");
    struct Row {
        const char* error;
        std::string reason, hint;
    };
    const Row rows[] = {
        {"13", "Permission denied",
         "the user that runs it lacks the permission: the nodelist directory and its files must belong to that "
         "user or be open to it"},
        {"30", "Read-only file system",
         "the file system is read-only there: the nodelist directory must lie where the run may write (mounted "
         "for writing; for a sandboxed service, one it names as writable)"},
        {"1", "Operation not permitted",
         "the system does not permit it: the file may be marked immutable or append-only (lsattr "
         "<dir>/.korven.new shows it, and root clears it with chattr -i -a), or be another user's in a directory "
         "where only its owner may remove it"},
    };
    const Files before{{"nodelist.067", old_list}, {"nodediff.074", diff}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reason);
        harness::ScratchDir dir;
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        auto result = harness::run({KORVEN_BIN,
                                    {},
                                    dir.path(),
                                    {{"TAVO", dir.path()},
                                     {"FAULT_CALL", "open"},
                                     {"FAULT_AT", "0"},
                                     {"FAULT_NAME", ".korven.new"},
                                     {"FAULT_ERRNO", r.error}},
                                    ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::visible(result.err),
                  harness::visible(harness::with_dir(
                      banner + harness::announce_074 + "nodelist.074 not opened!\n  <dir>/.korven.new: " + r.reason +
                          "\n  the new nodelist is written there first, then renamed\n  " + r.hint + "\n",
                      dir.path())));
        EXPECT_EQ(harness::snapshot(dir.path()), before);
    }
}

// A directory whose file system keeps no locks (NFS without its lock
// daemon): korven holds it by .korven.lock, and never works in it unlocked.
const std::string small_list = list_of(3);
const std::string small_diff = small_list.substr(0, small_list.find('\n') + 1) + "C4\r\n";
const Files small_before{{"nodelist.067", small_list}, {"nodediff.074", small_diff}};
const Files small_after{{"nodelist.074", small_list + "\x1A"}};
const std::map<std::string, std::string> no_locks{{"FAULT_NO_LOCKS", "1"}};

std::string this_machine() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A lock file of this machine's is shown as "<this machine's>": its process
// is the run's own.
Files with_own_lock_shown(Files files) {
    auto lock = files.find(".korven.lock");
    const std::string machine = this_machine() + "\n";
    if (lock != files.end() && lock->second.rfind(machine, 0) == 0 && lock->second.size() > machine.size() + 1 &&
        lock->second.back() == '\n' &&
        lock->second.find_first_not_of("0123456789\n", machine.size()) == std::string::npos)
        lock->second = "<this machine's>";
    return files;
}

harness::Result run_korven(const harness::ScratchDir& dir, std::map<std::string, std::string> env) {
    env["TAVO"] = dir.path();
    return harness::run({KORVEN_BIN, {}, dir.path(), env, ""});
}

TEST(NoLocks, KorvenHoldsTheDirectoryByALockFileOrNotAtAll) {
    SKIP_FOR_WINDOWS_PROGRAMS("a file system without locks, which Windows' own lock file never meets");
    const std::string in_use = "\nnodelist directory in use!\n  <dir>/.korven.lock: ";
    const std::string hint =
        "  another korven works there, or the unpacker of one that was killed: run korven again once it has ended\n";
    const std::string delete_it = "  once no korven runs there, delete <dir>/.korven.lock\n";
    const std::string ann = "\nnodelist.067+nodediff.074=nodelist.074\n";
    struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        Files before;  // besides small_before
        int status;
        std::string err;
        Files after;        // with_own_lock_shown
        bool held = false;  // the test holds the lock file open meanwhile
    };
    const std::string machine = this_machine();
    const Row rows[] = {
        {"flock's ENOLCK: the lock file, gone at the end",
         {{"FAULT_CALL", "open"}, {"FAULT_AT", "1"}, {"FAULT_ERRNO", "37"}},
         {},
         0,
         ann + "done!\n",
         small_after},
        {"one of this machine's that no process holds any more goes first",
         no_locks,
         {{".korven.lock", machine + "\n4194305\n"}},
         0,
         "  .korven.lock deleted: the lock of process 4194305, which has ended\n" + ann + "done!\n",
         small_after},
        {"one of this machine's that a process holds open",
         no_locks,
         {{".korven.lock", machine + "\n4194305\n"}},
         1,
         in_use + "taken by process 4194305 on " + machine + "\n" + hint,
         {},
         true},
        {"one of another machine's",
         no_locks,
         {{".korven.lock", "gamma\n4242\n"}},
         1,
         in_use + "taken by process 4242 on gamma, another machine\n" + hint +
             "  whether that run has ended cannot be seen from here: once no korven runs there, delete "
             "<dir>/.korven.lock\n",
         {}},
        {"one that names no holder: a run cut short as it took it, or another machine's taking it now",
         no_locks,
         {{".korven.lock", ""}},
         1,
         in_use + "names no holder, as a run cut short while it took the lock leaves it\n" + hint + delete_it,
         {}},
        {"one that cannot be made",
         {{"FAULT_NO_LOCKS", "1"},
          {"FAULT_CALL", "open"},
          {"FAULT_AT", "0"},
          {"FAULT_NAME", ".korven.lock"},
          {"FAULT_ERRNO", "13"}},
         {},
         1,
         "\nnodelist directory not locked!\n  <dir>/.korven.lock: Permission denied\n  its file system keeps no "
         "locks (NFS without its lock daemon, say): korven holds the directory by this file instead, and never "
         "works in it unlocked\n  the user that runs it lacks the permission: the nodelist directory and its files "
         "must belong to that user or be open to it\n",
         {}},
        {"one that cannot be deleted at the end: the new list stays, and the next run here deletes it",
         {{"FAULT_NO_LOCKS", "1"},
          {"FAULT_CALL", "unlink"},
          {"FAULT_AT", "0"},
          {"FAULT_NAME", ".korven.lock"},
          {"FAULT_ERRNO", "13"}},
         {},
         1,
         ann + "\n.korven.lock not deleted!\n  <dir>/.korven.lock: Permission denied\n  the next run of korven on "
               "this machine deletes it first; a run on another machine finds the directory in use until it is "
               "deleted\n  the user that runs it lacks the permission: the nodelist directory and its files must "
               "belong to that user or be open to it\n  this run made 1 step before: it stays, nodelist.074 is the "
               "newest nodelist now\n",
         {{"nodelist.074", small_list + "\x1A"}, {".korven.lock", "<this machine's>"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        harness::ScratchDir dir;
        Files before = small_before;
        before.insert(r.before.begin(), r.before.end());
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        std::ifstream holding;
        if (r.held) holding.open(dir / ".korven.lock");
        auto result = run_korven(dir, r.environment);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(harness::visible(result.err), harness::visible(harness::with_dir(banner + r.err, dir.path())));
        EXPECT_EQ(with_own_lock_shown(harness::snapshot(dir.path())),
                  with_own_lock_shown(r.after.empty() ? before : r.after));
    }
    // A link in the lock file's place is followed nowhere.
    harness::ScratchDir dir, outside;
    harness::write_file(outside / "kept", machine + "\n1\n");
    for (const auto& [name, bytes] : small_before) harness::write_file(dir / name, bytes);
    ASSERT_EQ(::symlink((outside / "kept").c_str(), (dir / ".korven.lock").c_str()), 0);
    auto result = run_korven(dir, no_locks);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::visible(result.err),
              harness::visible(harness::with_dir(
                  banner + in_use + "a link: the suite reads only files that lie in the directory itself\n" + hint,
                  dir.path())));
    Files linked = small_before;
    linked[".korven.lock"] = "<link>";
    EXPECT_EQ(harness::snapshot(dir.path()), linked);
    EXPECT_EQ(harness::snapshot(outside.path()), (Files{{"kept", machine + "\n1\n"}}));
}

// The unpacker started by a run that was killed holds the lock file open,
// inherited as the directory's own lock is: no run comes in until it ends.
TEST(NoLocks, AnUnpackerThatOutlivesAKilledRunHoldsTheLockFile) {
    SKIP_FOR_WINDOWS_PROGRAMS("a shell script as COMSPEC kills the run and writes on");
    if (!harness::have("zip")) GTEST_SKIP() << "needs zip";
    harness::ScratchDir dir, tools;
    const std::string orphan = tools / "orphan";
    harness::write_file(orphan,
                        "#!/bin/sh\nt=\"$(dirname \"$0\")\"\nprintf half > \"$TAVO/NODEDIFF.074\"\nkill -9 $PPID\n"
                        "while [ ! -f \"$t/go\" ]; do sleep 0.02; done\nprintf late > \"$TAVO/README.1ST\"\n");
    ::chmod(orphan.c_str(), 0755);
    harness::write_file(dir / "nodelist.067", small_list);
    harness::write_file(dir / "nodediff.Z74", zip_of("NODEDIFF.074", small_diff));
    auto with = [&](std::map<std::string, std::string> env) {
        env.insert(no_locks.begin(), no_locks.end());
        return env;
    };
    auto killed = run_korven(dir, with({{"COMSPEC", orphan}}));
    ASSERT_EQ(killed.status, 128 + 9) << harness::visible(killed.err);
    const Files during = harness::snapshot(dir.path());
    ASSERT_EQ(with_own_lock_shown(during).at(".korven.lock"), "<this machine's>");
    auto second = run_korven(dir, no_locks);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("\nnodelist directory in use!\n  " + dir.path() + "/.korven.lock: taken by process "),
              std::string::npos)
        << harness::visible(second.err);
    EXPECT_EQ(harness::snapshot(dir.path()), during) << "a second run went on while the unpacker wrote";
    harness::write_file(tools / "go", "");
    // Once the unpacker has ended, the next run deletes the lock and takes
    // back what the killed run left.
    auto next = run_korven(dir, no_locks);
    for (int i = 0; i < 250 && next.err.find("directory in use") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        next = run_korven(dir, no_locks);
    }
    EXPECT_NE(next.err.find("  .korven.lock deleted: the lock of process "), std::string::npos)
        << harness::visible(next.err);
    EXPECT_FALSE(fs::exists(dir / ".korven.lock"));
    EXPECT_EQ(harness::read_file(dir / "README.1ST"), "late");
}

// Every call on the lock file, failed once or cut short: a run that fails
// says why and leaves the directory as it was (or, at the lock file's last
// deletion, the new list and the lock file, which the next run here
// deletes); a run that is killed is finished by the next one. The one
// state that waits for the operator is a lock file killed before it named
// its holder: another machine's could look so for a moment.
TEST(NoLocks, EveryCallOnTheLockFileFailedOrCutShort) {
    SKIP_FOR_WINDOWS_PROGRAMS("a file system without locks, which Windows' own lock file never meets");
    const Files stale{{".korven.lock", this_machine() + "\n4194305\n"}};
    struct Sweep {
        const char* name;
        Files before;
    };
    for (const Sweep& s : {Sweep{"no lock file", small_before}, Sweep{"a stale one of this machine's", [&] {
                                                                          Files f = small_before;
                                                                          f.insert(stale.begin(), stale.end());
                                                                          return f;
                                                                      }()}}) {
        // The lock file's calls by its name, and the writes, syncs, reads and
        // closes of it, which come first in the run.
        harness::ScratchDir counting;
        for (const auto& [name, bytes] : s.before) harness::write_file(counting / name, bytes);
        const std::string count_file = counting.path() + ".count";
        auto counted = run_korven(
            counting, {{"FAULT_NO_LOCKS", "1"}, {"FAULT_NAME", ".korven.lock"}, {"FAULT_COUNT", count_file}});
        ASSERT_EQ(counted.status, 0) << harness::visible(counted.err);
        auto counts = counts_of(count_file);
        fs::remove(count_file);
        struct Strike {
            std::string kind;
            long at;
            bool named;
        };
        std::vector<Strike> strikes;
        for (const char* kind : {"open", "unlink"})
            for (long at = 1; at <= counts[kind]; ++at) strikes.push_back({kind, at, true});
        strikes.push_back({"write", 1, false});
        strikes.push_back({"fsync", 1, false});
        if (s.before.count(".korven.lock")) {
            strikes.push_back({"read", 1, false});
            strikes.push_back({"close", 1, false});
        }
        for (const Strike& strike : strikes) {
            for (const char* mode : {"fail", "kill"}) {
                SCOPED_TRACE(std::string(s.name) + ": " + mode + " " + strike.kind + " #" + std::to_string(strike.at));
                harness::ScratchDir dir;
                for (const auto& [name, bytes] : s.before) harness::write_file(dir / name, bytes);
                std::map<std::string, std::string> env{{"FAULT_NO_LOCKS", "1"},
                                                       {"FAULT_CALL", strike.kind},
                                                       {"FAULT_AT", std::to_string(strike.at)},
                                                       {"FAULT_MODE", mode}};
                if (strike.named) env["FAULT_NAME"] = ".korven.lock";
                auto result = run_korven(dir, env);
                const Files left = with_own_lock_shown(harness::snapshot(dir.path()));
                const std::string message = failure_message(result.err);
                Files after_with_lock = small_after;
                after_with_lock[".korven.lock"] = "<this machine's>";
                if (result.status == 0) {
                    EXPECT_EQ(left, small_after) << harness::visible(result.err);
                } else if (result.status == 1 && message == ".korven.lock not deleted!") {
                    EXPECT_EQ(left, after_with_lock) << harness::visible(result.err);
                } else if (result.status == 1) {
                    EXPECT_TRUE(message == "nodelist directory not locked!" ||
                                message == "nodelist directory in use!" || is_file_failure(message))
                        << harness::visible(result.err);
                    // A stale lock file it said it deleted stays deleted.
                    Files before = s.before;
                    if (result.err.find("  .korven.lock deleted: ") != std::string::npos) before.erase(".korven.lock");
                    EXPECT_EQ(left, with_own_lock_shown(before)) << harness::visible(result.err);
                } else {
                    ASSERT_EQ(result.status, 128 + 9) << harness::visible(result.err);
                }
                // The next run here finishes it; a lock file that names no
                // holder is the operator's to delete.
                auto next = run_korven(dir, no_locks);
                if (left.count(".korven.lock") && left.at(".korven.lock").empty()) {
                    EXPECT_EQ(next.status, 1);
                    EXPECT_NE(next.err.find("names no holder"), std::string::npos) << harness::visible(next.err);
                    fs::remove(dir / ".korven.lock");
                    next = run_korven(dir, no_locks);
                }
                EXPECT_EQ(harness::snapshot(dir.path()), small_after) << harness::visible(next.err);
            }
        }
    }
}

}  // namespace
