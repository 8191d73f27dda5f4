// The programs against nodelists and nodediffs as networks publish them. The
// data lies beside the project in a team checkout only; elsewhere the tests
// skip.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/same_bytes.h"

namespace fs = std::filesystem;

namespace {

const fs::path real_data = fs::path(SUITE_SOURCE_DIR) / ".." / "shared" / "data" / "real";

std::string day_of(const std::string& name) { return name.substr(name.find('.') + 1, 3); }

// The day a week after a published list, in the calendar of the year the
// list was published in (its name carries the date: tqwnet.360@20251221-...).
std::string week_after(const std::string& name) {
    int year = std::stoi(name.substr(name.find('@') + 1, 4));
    int days_in_year = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 366 : 365;
    int day = std::stoi(day_of(name)) + 7;
    if (day > days_in_year) day -= days_in_year;
    std::string text = std::to_string(day);
    return std::string(3 - text.size(), '0') + text;
}

TEST(RealData, KorvenTurnsEveryPublishedNodediffIntoTheNextList) {
    fs::path pairs = real_data / "tqwnet" / "pairs.tsv";
    if (!fs::exists(pairs)) GTEST_SKIP() << "no real data beside the project";
    std::ifstream in(pairs);
    std::string line;
    std::getline(in, line);  // column names
    int applied = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string diff, old_list, new_list;
        fields >> diff >> old_list >> new_list;
        SCOPED_TRACE(diff);
        fs::path all = real_data / "tqwnet" / "all-versions";
        std::string old_day = day_of(old_list), day = week_after(old_list);
        harness::ScratchDir dir;
        fs::copy_file(all / old_list, dir / ("NODELIST." + old_day));
        fs::copy_file(all / diff, dir / ("NODEDIFF." + day));
        // The data is read-only; a read-only file is one that Windows never deletes.
        for (const std::string& name : {"NODELIST." + old_day, "NODEDIFF." + day})
            fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        ASSERT_EQ(result.status, 0) << harness::visible(result.err);
        auto left = harness::snapshot(dir.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.begin()->first, "nodelist." + day);
        EXPECT_SAME_BYTES(left.begin()->second, harness::read_file((all / new_list).string()))
            << "differs from " << new_list;
        ++applied;
    }
    EXPECT_EQ(applied, 67);
}

// A published nodediff cut after every one of its bytes is never applied:
// each cut leaves the directory as it was, the whole one gives the list.
TEST(RealData, KorvenRefusesAPublishedNodediffCutAtAnyByte) {
    const fs::path turn = real_data / "tqwnet" / "chain-2025-yearturn";
    if (!fs::exists(turn)) GTEST_SKIP() << "no real data beside the project";
    const std::string list = harness::read_file((turn / "tqwnet.360").string());
    const std::string diff = harness::read_file((turn / "tqwnet.d02").string());
    const std::map<std::string, std::string> env{{"TAVO_LIST", "tqwnet"}, {"TAVO_DIFF", "tqwdiff"}};
    std::vector<std::size_t> cuts = harness::cuts_of(diff.size(), diff.find('\n') + 1);
    cuts.push_back(diff.size());
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        harness::ScratchDir dir;
        const harness::Files before{{"tqwnet.360", list}, {"tqwdiff.002", diff.substr(0, cut)}};
        for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
        auto with_dir = env;
        with_dir["TAVO"] = dir.path();
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), with_dir, ""});
        if (cut == diff.size()) {
            EXPECT_EQ(result.status, 0) << harness::visible(result.err);
            EXPECT_SAME_BYTES(harness::read_file(dir / "tqwnet.002"),
                              harness::read_file((turn / "tqwnet.002").string()));
        } else {
            ASSERT_EQ(result.status, 1) << harness::visible(result.err);
            ASSERT_EQ(harness::snapshot(dir.path()), before);
        }
    }
}

// A network published a list whose first line it copied from the week
// before: its CRC fails. Made from the list before it, korven refuses it and
// keeps the list that checks.
TEST(RealData, KorvenKeepsAListThatChecksOverAPublishedOneThatDoesNot) {
    const fs::path cfido = real_data / "cfido-r65" / "crlf-restored";
    if (!fs::exists(cfido)) GTEST_SKIP() << "no real data beside the project";
    const std::string old_list = harness::read_file((cfido / "NODELIST.086").string());
    const std::string botched = harness::read_file((cfido / "NODELIST.093").string());
    // The nodediff that deletes every line of the old list and adds every
    // line of the new one.
    auto lines_of = [](const std::string& list) {
        const std::string text = list.substr(0, list.find('\x1A'));
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const std::string diff = old_list.substr(0, old_list.find('\n') + 1) + "D" + std::to_string(lines_of(old_list)) +
                             "\r\nA" + std::to_string(lines_of(botched)) + "\r\n" +
                             botched.substr(0, botched.find('\x1A'));
    harness::ScratchDir dir;
    const harness::Files before{{"NODELIST.086", old_list}, {"NODEDIFF.093", diff}};
    for (const auto& [name, bytes] : before) harness::write_file(dir / name, bytes);
    EXPECT_EQ(harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""}).status, 0);
    auto result = harness::run({KORVEN_BIN, {"-d"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err.substr(harness::korven_banner.size()),
        "\nnodelist.086+nodediff.093=nodelist.093\n\nnodediff.093 not applied!\n"
        "  nodelist.093 as it gives it would fail teblon: its first line names the CRC 43182, its data gives " +
            [&] {
                const std::size_t body = botched.find('\n') + 1;
                const std::string data = botched.substr(body, botched.find('\x1A') - body);
                return harness::crc_field(data);
            }() +
            "\n  nodelist.086 passes teblon, and korven keeps it rather than put a damaged list in its place\n"
            "  fetch nodediff.093 again; if the network published nodelist.093 so, delete nodediff.093 and start "
            "again from the next full nodelist\n");
    EXPECT_EQ(harness::snapshot(dir.path()), before);
    // The list itself, put in place by hand, is what teblon fails.
    harness::ScratchDir by_hand;
    harness::write_file(by_hand / "NODELIST.093", botched);
    EXPECT_EQ(harness::run({TEBLON_BIN, {}, by_hand.path(), {{"TAVO", by_hand.path()}}, ""}).status, 255);
}

// Every ZIP archive of the data, with the member it holds and the stored file
// that member equals, as the data's own index lists them.
struct ZipSample {
    std::string archive, member, equals;
};

// A table row "| `<archive>` | ... | ZIP ...; member <member> = <equals> |".
std::optional<ZipSample> zip_sample_of(const std::string& line) {
    if (line.rfind("| `", 0) != 0) return std::nullopt;
    std::size_t archive_end = line.find('`', 3);
    if (archive_end == std::string::npos || line.compare(archive_end, 3, "` |") != 0) return std::nullopt;
    std::size_t kind = line.rfind("| ZIP");
    if (kind == std::string::npos || kind < archive_end) return std::nullopt;
    std::size_t member = line.find("; member ", kind);
    if (member == std::string::npos || line.find('|', kind + 1) < member) return std::nullopt;
    member += 9;
    std::size_t equals = line.find(" = ", member);
    if (equals == std::string::npos) return std::nullopt;
    std::size_t end = line.find(" |", equals + 3);
    if (end == std::string::npos) return std::nullopt;
    ZipSample sample{line.substr(3, archive_end - 3), line.substr(member, equals - member),
                     line.substr(equals + 3, end - equals - 3)};
    for (const std::string* word : {&sample.member, &sample.equals})
        if (word->empty() || word->find_first_of(" \t") != std::string::npos) return std::nullopt;
    return sample;
}

std::vector<ZipSample> zip_samples() {
    std::ifstream in(real_data / "SOURCES.md");
    std::vector<ZipSample> samples;
    std::string line;
    while (std::getline(in, line))
        if (auto sample = zip_sample_of(line)) {
            // The index names the stored file relative to the archive's network.
            std::string network = sample->archive.substr(0, sample->archive.find('/'));
            if (sample->equals.rfind(network + "/", 0) != 0) sample->equals = network + "/" + sample->equals;
            samples.push_back(*sample);
        }
    return samples;
}

TEST(RealData, PkunzipExtractsEveryPublishedZipByteForByteAndRefusesItDamaged) {
    if (!fs::exists(real_data / "SOURCES.md")) GTEST_SKIP() << "no real data beside the project";
    auto samples = zip_samples();
    ASSERT_GE(samples.size(), 10u);
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.archive);
        std::string zip = harness::read_file((real_data / sample.archive).string());
        std::string member = harness::read_file((real_data / sample.equals).string());
        ASSERT_FALSE(member.empty()) << sample.equals;
        {
            harness::ScratchDir dir;
            harness::write_file(dir / "nodediff.zip", zip);
            auto result = harness::run({PKUNZIP_BIN, {"-o", "nodediff.zip", dir.path()}, dir.path(), {}, ""});
            EXPECT_EQ(result.status, 0) << harness::visible(result.err);
            EXPECT_EQ(result.err, "\n  extracted " + sample.member + "\n");
            auto left = harness::snapshot(dir.path());
            EXPECT_EQ(left.size(), 2u);
            EXPECT_SAME_BYTES(left[sample.member], member) << sample.member << " differs from " << sample.equals;
        }
        {
            // One bit changed in the middle of the packed data.
            harness::ScratchDir dir;
            std::string damaged = zip;
            damaged[damaged.size() / 2] ^= 0x08;
            harness::write_file(dir / "nodediff.zip", damaged);
            auto result = harness::run({PKUNZIP_BIN, {"-o", "nodediff.zip", dir.path()}, dir.path(), {}, ""});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err.rfind("\nnodediff.zip: damaged archive (", 0), 0u) << harness::visible(result.err);
            EXPECT_EQ(harness::snapshot(dir.path()), (std::map<std::string, std::string>{{"nodediff.zip", damaged}}));
        }
    }
}

}  // namespace

namespace {

// A generated week: the programs agree with the generator and with each
// other, on a list of a large real one's size and on one six times as large.
TEST(GeneratedData, AWeekOfASyntheticNetwork) {
    for (const char* size : {"2000000", "12000000"}) {
        SCOPED_TRACE(size);
        harness::ScratchDir gen;
        auto made = harness::run({NODELIST_GEN_BIN, {gen.path(), size, "7"}, gen.path(), {}, ""});
        ASSERT_EQ(made.status, 0) << made.err;
        std::string last_net = made.out.substr(0, made.out.find('\n'));
        std::string expected = harness::read_file(gen / "expected.074");
        std::filesystem::remove(gen / "expected.074");

        auto korven = harness::run({KORVEN_BIN, {}, gen.path(), {{"TAVO", gen.path()}}, ""});
        ASSERT_EQ(korven.status, 0) << harness::visible(korven.err);
        auto left = harness::snapshot(gen.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_SAME_BYTES(left["nodelist.074"], expected);

        auto teblon = harness::run({TEBLON_BIN, {}, gen.path(), {{"TAVO", gen.path()}}, ""});
        EXPECT_EQ(teblon.status, 0);
        EXPECT_EQ(teblon.err.substr(teblon.err.size() - 4), "\nok\n");

        auto mirask = harness::run({MIRASK_BIN, {last_net}, gen.path(), {{"TAVO", gen.path()}}, ""});
        EXPECT_EQ(mirask.status, 0);
        std::string net = last_net.substr(last_net.find(':') + 1);
        std::string extract = harness::read_file(gen / ("4_" + net + ".074"));
        // The last net runs to the end of the list.
        std::size_t host = expected.find("\r\nHost," + net + ",");
        ASSERT_NE(host, std::string::npos);
        EXPECT_SAME_BYTES(extract, expected.substr(host + 2, expected.size() - host - 3));

        auto vardus = harness::run({VARDUS_BIN, {"ok"}, gen.path(), {}, expected});
        EXPECT_EQ(vardus.status, 0);
        EXPECT_EQ(vardus.out.size() % 81, 0u) << "rows of 79 characters and CR LF";
    }
}

}  // namespace

namespace {

// A year of weekly nodediffs, across the turn of the year, dropped in at
// once: one run makes each week's list in turn and leaves the last alone.
TEST(GeneratedData, AYearOfWeeklyNodediffsInOneRun) {
    harness::ScratchDir gen;
    ASSERT_EQ(harness::run({NODELIST_GEN_BIN, {gen.path(), "120000", "3", "52"}, gen.path(), {}, ""}).status, 0);
    const std::string expected = harness::read_file(gen / "expected.066");
    fs::remove(gen / "expected.066");
    const std::map<std::string, std::string> env{{"TAVO", gen.path()}};
    auto korven = harness::run({KORVEN_BIN, {}, gen.path(), env, ""});
    ASSERT_EQ(korven.status, 0) << harness::visible(korven.err);
    std::string steps;
    for (int week = 0, day = 67; week < 52; ++week) {
        const int next = day + 7 > 365 ? day + 7 - 365 : day + 7;
        char step[128];
        std::snprintf(step, sizeof step, "\nnodelist.%03d+nodediff.%03d=nodelist.%03d\n", day, next, next);
        steps += step;
        day = next;
    }
    EXPECT_EQ(korven.err, harness::korven_banner + steps + "done!\n");
    auto left = harness::snapshot(gen.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, "nodelist.066");
    EXPECT_SAME_BYTES(left.begin()->second, expected);
    auto teblon = harness::run({TEBLON_BIN, {}, gen.path(), env, ""});
    EXPECT_EQ(teblon.status, 0) << harness::visible(teblon.err);
}

}  // namespace

namespace {

// A large list: the verdict, and the glyphs after exactly every 10000 data
// bytes, across the windows' edges.
TEST(GeneratedData, TeblonOnAListOfFortyMegabytes) {
    harness::ScratchDir gen;
    ASSERT_EQ(harness::run({NODELIST_GEN_BIN, {gen.path(), "40000000", "3"}, gen.path(), {}, ""}).status, 0);
    std::filesystem::remove(gen / "expected.074");
    std::filesystem::remove(gen / "nodediff.074");
    const std::string list = harness::read_file(gen / "nodelist.067");
    const std::size_t data = list.size() - (list.find('\n') + 1) - 1;  // after the first line, before the 0x1A
    std::string glyphs;
    for (std::size_t n = 10000, counter = 0; n <= data; n += 10000) {
        counter = (counter + 10000) % 40000;
        glyphs += std::string("\b") + "-\\|/"[counter / 10000];
    }
    const std::string head = harness::teblon_banner + "\nnodelist.067\n";
    harness::Invocation invocation{TEBLON_BIN, {}, gen.path(), {{"TAVO", gen.path()}}, ""};
    // A screen where the programs draw on one; the Windows programs' log.
    const harness::Stream console = harness::screen_and_log().front();
    invocation.error_stream = console;
    auto ok = harness::run(invocation);
    EXPECT_EQ(ok.status, 0);
    EXPECT_SAME_BYTES(ok.err, harness::shown_on(console, head + glyphs + "\bok\n"));

    std::string damaged = list;
    damaged[damaged.size() - 5000000] ^= 0x20;  // one letter's case, deep inside
    harness::write_file(gen / "nodelist.067", damaged);
    auto failed = harness::run(invocation);
    EXPECT_EQ(failed.status, 255);
    // The first line's field is the list's own CRC, which the damaged data no longer gives.
    const std::string field = list.substr(list.find('\n') - 6, 5);
    const std::string verdict = "\bFAILED CHECK!\n  the first line names the CRC " + field + ", the data gives ";
    EXPECT_SAME_BYTES(failed.err.substr(0, failed.err.size() - 6), harness::shown_on(console, head + glyphs + verdict));
    EXPECT_NE(failed.err.substr(failed.err.size() - 6, 5), field);

    // Bytes after the 0x1A, however many, change nothing: also not in the
    // windows that lie wholly after it.
    harness::write_file(gen / "nodelist.067", list + std::string(40 << 20, 'x'));
    auto tail = harness::run(invocation);
    EXPECT_EQ(tail.status, 0);
    EXPECT_SAME_BYTES(tail.err, harness::shown_on(console, head + glyphs + "\bok\n"));
}

}  // namespace

namespace {

// A large list gives the extract that a small one gives: ten megabytes of
// comments, which change nothing, in front of a small generated list.
TEST(GeneratedData, MiraskReadsALargeListToTheSameExtract) {
    harness::ScratchDir small, large;
    auto made = harness::run({NODELIST_GEN_BIN, {small.path(), "2000000", "5"}, small.path(), {}, ""});
    ASSERT_EQ(made.status, 0);
    const std::string net = made.out.substr(0, made.out.find('\n'));
    fs::remove(small / "expected.074");
    fs::remove(small / "nodediff.074");
    const std::string list = harness::read_file(small / "nodelist.067");
    const std::size_t body = list.find('\n') + 1;
    std::string padded = list.substr(0, body);
    while (padded.size() < (10u << 20)) padded += ";S " + std::string(70, 'c') + "\r\n";
    harness::write_file(large / "nodelist.067", padded + list.substr(body));
    std::string extract = net + ".067";  // 1:5 writes 1_5.067
    extract[extract.find(':')] = '_';
    auto small_run = harness::run({MIRASK_BIN, {net}, small.path(), {{"TAVO", small.path()}}, ""});
    auto large_run = harness::run({MIRASK_BIN, {net}, large.path(), {{"TAVO", large.path()}}, ""});
    EXPECT_EQ(small_run.status, 0);
    EXPECT_EQ(large_run.status, 0);
    EXPECT_EQ(large_run.err, small_run.err);
    const std::string expected = harness::read_file(small / extract);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_SAME_BYTES(harness::read_file(large / extract), expected);
}

}  // namespace

namespace {

// A published list of all zones: a zone's own net is its Zone line and the
// nodes before the zone's first Region or Host line, comments left out; a
// net it lacks leaves no file.
TEST(RealData, MiraskTakesAZonesOwnNetAndFailsOnANetTheListLacks) {
    const fs::path published = real_data / "fidonet-z2daily" / "nodelist.351";
    if (!fs::exists(published)) GTEST_SKIP() << "no real data beside the project";
    const std::string list = harness::read_file(published.string());
    std::string own_net;
    for (std::size_t at = list.find("\r\nZone,2,") + 2;
         list.compare(at, 7, "Region,") != 0 && list.compare(at, 5, "Host,") != 0; at = list.find('\n', at) + 1)
        if (list[at] != ';') own_net += list.substr(at, list.find('\n', at) + 1 - at);
    ASSERT_GT(own_net.size(), 500u);
    harness::ScratchDir dir;
    fs::copy_file(published, dir / "nodelist.351");
    auto found = harness::run({MIRASK_BIN, {"2:2"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.err, harness::mirask_banner + "\nLooking for Net 2:2...\nwriting...  done!\n");
    auto missing = harness::run({MIRASK_BIN, {"2:9999"}, dir.path(), {{"TAVO", dir.path()}}, ""});
    EXPECT_EQ(missing.status, 1);
    if (!harness::windows_programs()) {  // there the full path is as the host resolves it
        EXPECT_EQ(missing.err, harness::mirask_banner + "\nLooking for Net 2:9999...\n2:9999 not found!\n  " +
                                   (dir / "nodelist.351") + " holds no net 9999 in zone 2\n");
    }
    auto left = harness::snapshot(dir.path());
    EXPECT_EQ(left.size(), 2u);
    EXPECT_SAME_BYTES(left["2_2.351"], own_net);
}

}  // namespace

namespace {

TEST(RealData, TeblonPassesPublishedListsAndFailsEditedOnes) {
    if (!fs::exists(real_data / "fidonet-z2daily")) GTEST_SKIP() << "no real data beside the project";
    struct Row {
        fs::path list;
        int status;
    };
    std::vector<Row> rows;
    for (const char* day : {"006", "351", "353"})
        rows.push_back({real_data / "fidonet-z2daily" / ("nodelist." + std::string(day)), 0});
    for (const auto& entry : fs::directory_iterator(real_data / "tqwnet" / "chain-2026"))
        if (entry.path().filename().string().find(".d") == std::string::npos) rows.push_back({entry.path(), 0});
    rows.push_back({real_data / "retrox" / "retrox.070", 0});
    rows.push_back({real_data / "retrox" / "retrox.070.edited-20220721", 255});         // edited by hand after its CRC
    rows.push_back({real_data / "cfido-r65" / "crlf-restored" / "NODELIST.093", 255});  // a stale header
    for (const auto& r : rows) {
        SCOPED_TRACE(r.list.string());
        harness::ScratchDir dir;
        fs::copy_file(r.list, dir / "NODELIST.070");
        auto result = harness::run({TEBLON_BIN, {}, dir.path(), {{"TAVO", dir.path()}}, ""});
        EXPECT_EQ(result.status, r.status) << harness::visible(result.err.substr(result.err.size() - 30));
    }
}

}  // namespace

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

TEST(RealData, VardusListsPublishedListsInRowsOf79) {
    if (!fs::exists(real_data / "fidonet-z2daily")) GTEST_SKIP() << "no real data beside the project";
    for (const char* day : {"006", "351", "353"}) {
        SCOPED_TRACE(day);
        const std::string list =
            harness::read_file((real_data / "fidonet-z2daily" / ("nodelist." + std::string(day))).string());
        harness::ScratchDir dir;
        auto result = harness::run({VARDUS_BIN, {"ok"}, dir.path(), {}, list});
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(result.out.size() % 81, 0u);
        for (std::size_t at = 0; at < result.out.size(); at += 81) {
            ASSERT_EQ(result.out.substr(at + 79, 2), "\r\n") << at;
            ASSERT_GE(static_cast<unsigned char>(result.out[at + 78]), 0xB3u) << "no right border at " << at;
        }
        // A row for every ordinary node, a separator for every Zone and Host, six frame rows.
        EXPECT_EQ(result.out.size() / 81,
                  count_of(list, "\r\n,") + count_of(list, "\r\nZone,") + count_of(list, "\r\nHost,") + 6);
    }
}

// The comma-separated fields of a line, empty ones too.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// Every node of a published list of all zones is listed with its own
// address and baud rate, whole: the net of the last Zone, Region or Host
// line, "/", its number; a zone's own nodes under the zone's number.
TEST(RealData, VardusShowsEveryAddressAndBaudRateWhole) {
    const fs::path path = real_data / "fidonet-z2daily" / "nodelist.351";
    if (!fs::exists(path)) GTEST_SKIP() << "no real data beside the project";
    const std::string list = harness::read_file(path.string());
    harness::ScratchDir dir;
    auto result = harness::run({VARDUS_BIN, {"ok"}, dir.path(), {}, list});
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(result.out.size() % 81, 0u);
    std::istringstream lines(list.substr(0, list.find('\x1A')));
    std::size_t at = 3 * 81;  // past the header
    std::string net;
    bool in_zone_net = false;
    int nodes = 0, zone_nodes = 0, long_addresses = 0, five_digit_bauds = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> fields = fields_of(line);
        if (fields.size() < 2) continue;
        const std::string& keyword = fields[0];
        if (keyword == "Zone" || keyword == "Region" || keyword == "Host") {
            net = fields[1];
            in_zone_net = keyword == "Zone";
            if (keyword != "Region") {
                ASSERT_LT(at, result.out.size());
                EXPECT_EQ(result.out.substr(at, 3), " \xC3\xC4") << "no separator for " << line;
                at += 81;
            }
            continue;
        }
        if (!keyword.empty()) continue;
        ASSERT_GE(fields.size(), 7u) << line;
        ASSERT_LT(at, result.out.size()) << line;
        const std::string row = result.out.substr(at, 79);
        const std::string address = net + "/" + fields[1];
        const std::string& baud = fields[6];
        ASSERT_LE(address.size(), 11u) << line;
        EXPECT_EQ(row.substr(3, 11), address + std::string(11 - address.size(), ' ')) << line;
        EXPECT_EQ(row.substr(72, 5), baud + std::string(5 - std::min<std::size_t>(baud.size(), 5), ' ')) << line;
        at += 81;
        ++nodes;
        zone_nodes += in_zone_net;
        long_addresses += address.size() > 8;
        five_digit_bauds += baud.size() == 5;
    }
    EXPECT_EQ(at, result.out.size() - 3 * 81) << "the footer follows the last row";
    // The cases the list is kept for: each kind occurs in it.
    EXPECT_EQ(static_cast<std::size_t>(nodes), count_of(list, "\r\n,"));
    EXPECT_GT(zone_nodes, 0);
    EXPECT_GT(long_addresses, 0);
    EXPECT_GT(five_digit_bauds, 0);
}

}  // namespace

namespace {

// The published archive of the day's full list: tqwnet.zNN@... (ZIP) or
// tqwnet.aNN@... (ARC), of the date the list was published on.
fs::path archive_of_list(char kind, const std::string& day, const std::string& published) {
    for (const auto& entry : fs::directory_iterator(real_data / "tqwnet" / "archives")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string("tqwnet.") + kind + day.substr(1) + "@" + published, 0) == 0) return entry.path();
    }
    return {};
}

// TQWNet publishes full lists as ZIP and ARC archives, named with the day's
// last two digits; its nodediffs (tqwnet.dNN) are of no base name of their
// own. Week by week along the published chain, across the turn of the year
// too, each archive becomes the next list, byte for byte, and teblon finds it
// whole.
TEST(RealData, KorvenTakesEveryPublishedFullListOfTqwnet) {
    if (!fs::exists(real_data / "tqwnet" / "archives")) GTEST_SKIP() << "no real data beside the project";
    struct Step {
        char kind;
        std::string day, published;  // the archive's
        fs::path list;               // the list it holds
    };
    const fs::path turn = real_data / "tqwnet" / "chain-2025-yearturn";
    const fs::path chain = real_data / "tqwnet" / "chain-2026";
    std::vector<Step> steps{{'z', "002", "20251230", turn / "tqwnet.002"}};
    for (const char* day : {"023", "030", "051", "065", "079", "093", "135", "142", "163", "184", "198", "233"})
        steps.push_back({'z', day, "", chain / ("tqwnet." + std::string(day))});
    harness::ScratchDir dir;
    fs::copy_file(turn / "tqwnet.360", dir / "TQWNET.360");
    fs::permissions(dir / "TQWNET.360", fs::perms::owner_write, fs::perm_options::add);
    std::string old_name = "tqwnet.360";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.list.string());
        const fs::path archive = archive_of_list(step.kind, step.day, step.published);
        ASSERT_FALSE(archive.empty());
        const std::string archive_name = "TQWNET." + std::string(1, step.kind == 'z' ? 'Z' : 'A') + step.day.substr(1);
        fs::copy_file(archive, dir / archive_name);
        fs::permissions(dir / archive_name, fs::perms::owner_write, fs::perm_options::add);
        const std::map<std::string, std::string> env{{"TAVO", dir.path()}, {"TAVO_LIST", "tqwnet"}};
        auto result = harness::run({KORVEN_BIN, {"-d"}, dir.path(), env, ""});
        ASSERT_EQ(result.status, 0) << harness::visible(result.err);
        const std::string new_name = "tqwnet." + step.day;
        const std::string shown = "\n" + old_name + "+" + archive_name + "=" + new_name + "\ndone!\n";
        std::string lowered = shown;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(result.err.substr(result.err.size() - shown.size()), lowered);
        auto left = harness::snapshot(dir.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.begin()->first, new_name);
        EXPECT_SAME_BYTES(left.begin()->second, harness::read_file(step.list.string()));
        auto check = harness::run({TEBLON_BIN, {}, dir.path(), env, ""});
        EXPECT_EQ(check.status, 0) << harness::visible(check.err);
        old_name = new_name;
    }
    // The ARC form at the turn of the year, from the same old list.
    harness::ScratchDir arc_dir;
    fs::copy_file(turn / "tqwnet.360", arc_dir / "tqwnet.360");
    fs::copy_file(archive_of_list('a', "002", "20260102-182624"), arc_dir / "tqwnet.a02");
    for (const char* name : {"tqwnet.360", "tqwnet.a02"})
        fs::permissions(arc_dir / name, fs::perms::owner_write, fs::perm_options::add);
    auto result =
        harness::run({KORVEN_BIN, {}, arc_dir.path(), {{"TAVO", arc_dir.path()}, {"TAVO_LIST", "TQWNET"}}, ""});
    ASSERT_EQ(result.status, 0) << harness::visible(result.err);
    EXPECT_SAME_BYTES(harness::read_file(arc_dir / "tqwnet.002"), harness::read_file((chain / "tqwnet.002").string()));
}

}  // namespace

namespace {

// A published chain of TQWNet: its first list's day, then the day of each
// list a nodediff of the chain makes. The nodediffs are tqwnet.dNN, NN the
// last two digits of the list they make.
struct PublishedChain {
    const char* folder;
    std::vector<std::string> days;
    fs::path path() const { return real_data / "tqwnet" / folder; }
    fs::path list(const std::string& day) const { return path() / ("tqwnet." + day); }
    fs::path nodediff(const std::string& day) const { return path() / ("tqwnet.d" + day.substr(1)); }
};

const PublishedChain chain_2026{
    "chain-2026", {"002", "023", "030", "051", "065", "079", "093", "135", "142", "163", "184", "198", "233"}};
const PublishedChain chain_yearturn{"chain-2025-yearturn", {"311", "325", "332", "339", "346", "353", "360", "002"}};

// The data is read-only; a read-only file is one that Windows never deletes.
void copy_writable(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
}

std::string announced(const std::string& from, const std::string& to) {
    return "\nnodelist." + from + "+nodediff." + to + "=nodelist." + to + "\n";
}

// Each announcement of the chain from the first list on, in order, with
// nothing but an unpacking between them and "done!" once at the end.
void expect_every_step_in_order(const std::string& err, const PublishedChain& chain, std::size_t steps) {
    std::size_t at = err.find(announced(chain.days[0], chain.days[1]));
    ASSERT_NE(at, std::string::npos) << harness::visible(err);
    for (std::size_t i = 1; i <= steps; ++i) {
        const std::string step = announced(chain.days[i - 1], chain.days[i]);
        const std::size_t found = err.find(step, at);
        ASSERT_NE(found, std::string::npos) << "no step to " << chain.days[i] << " after the one before";
        at = found + step.size();
    }
}

// Every nodediff of a published chain dropped in at once: one run makes
// every list of the chain, the last byte for byte as published.
TEST(RealData, KorvenAppliesAPublishedChainInOneRun) {
    if (!fs::exists(chain_2026.path()) || !fs::exists(chain_yearturn.path()))
        GTEST_SKIP() << "no real data beside the project";
    // Every nodediff as it came; every one in a ZIP archive; every other one.
    enum class Form { plain, zipped, mixed };
    for (const PublishedChain* chain : {&chain_2026, &chain_yearturn})
        for (Form form : {Form::plain, Form::zipped, Form::mixed}) {
            SCOPED_TRACE(std::string(chain->folder) + (form == Form::plain    ? " plain"
                                                       : form == Form::zipped ? " zipped"
                                                                              : " mixed"));
            if (form != Form::plain && !harness::have("zip")) continue;
            harness::ScratchDir dir;
            const auto& days = chain->days;
            copy_writable(chain->list(days[0]), dir / ("nodelist." + days[0]));
            std::string expected_err = harness::korven_banner;
            for (std::size_t i = 1; i < days.size(); ++i) {
                const std::string name = "nodediff." + days[i];
                if (form == Form::zipped || (form == Form::mixed && i % 2 == 1)) {
                    const std::string archive = "nodediff.Z" + days[i].substr(1);
                    harness::write_file(
                        dir / archive,
                        harness::archive_of("zip", {{name, harness::read_file(chain->nodediff(days[i]))}}));
                    expected_err +=
                        "\npkunzip -o <dir>/.korven.copy." + archive + " <dir>/\n  extracted " + name + "\n";
                } else {
                    copy_writable(chain->nodediff(days[i]), dir / name);
                }
                expected_err += announced(days[i - 1], days[i]);
            }
            expected_err += "done!\n";
            const std::map<std::string, std::string> env{{"TAVO", dir.path()}};
            const std::vector<std::string> arguments =
                form == Form::plain ? std::vector<std::string>{} : std::vector<std::string>{"-d"};
            auto result = harness::run({KORVEN_BIN, arguments, dir.path(), env, ""});
            ASSERT_EQ(result.status, 0) << harness::visible(result.err);
            expect_every_step_in_order(result.err, *chain, days.size() - 1);
            if (!harness::windows_programs()) {  // there the paths are as the host shows them
                EXPECT_EQ(harness::visible(result.err), harness::visible(harness::with_dir(expected_err, dir.path())));
            }
            auto left = harness::snapshot(dir.path());
            ASSERT_EQ(left.size(), 1u) << left.begin()->first << " and more";
            EXPECT_EQ(left.begin()->first, "nodelist." + days.back());
            EXPECT_SAME_BYTES(left.begin()->second, harness::read_file(chain->list(days.back())))
                << "differs from " << chain->list(days.back());
            auto check = harness::run({TEBLON_BIN, {}, dir.path(), env, ""});
            EXPECT_EQ(check.status, 0) << harness::visible(check.err);
            EXPECT_EQ(check.err.substr(check.err.size() - 4), "\nok\n") << harness::visible(check.err);
        }
}

// One nodediff of the chain is missing, and the next one lies within
// reach: the steps before the gap stay, and the run says where it stopped.
TEST(RealData, KorvenStopsAtAGapInAPublishedChainAndKeepsTheStepsBefore) {
    if (!fs::exists(chain_2026.path()) || !fs::exists(chain_yearturn.path()))
        GTEST_SKIP() << "no real data beside the project";
    struct Row {
        const PublishedChain* chain;
        std::size_t missing;  // the index of the list whose nodediff is missing
        const char* week_after;
    };
    const Row rows[] = {{&chain_2026, 7, "100"}, {&chain_yearturn, 4, "346"}};
    for (const Row& r : rows) {
        const auto& days = r.chain->days;
        const std::string at = days[r.missing - 1], next = days[r.missing + 1];
        SCOPED_TRACE(std::string(r.chain->folder) + " without the nodediff to " + days[r.missing]);
        harness::ScratchDir dir;
        copy_writable(r.chain->list(days[0]), dir / ("nodelist." + days[0]));
        for (std::size_t i = 1; i < days.size(); ++i)
            if (i != r.missing) copy_writable(r.chain->nodediff(days[i]), dir / ("nodediff." + days[i]));
        const std::map<std::string, std::string> env{{"TAVO", dir.path()}};
        auto result = harness::run({KORVEN_BIN, {}, dir.path(), env, ""});
        EXPECT_EQ(result.status, 1) << harness::visible(result.err);
        expect_every_step_in_order(result.err, *r.chain, r.missing - 1);
        EXPECT_EQ(result.err.find("done!"), std::string::npos);
        const std::string week = r.week_after, steps = std::to_string(r.missing - 1);
        const std::string tail = "nodediff." + week + " not found!\n  looked for nodediff." + week + ", nodediff.Z" +
                                 week.substr(1) + ", nodediff.A" + week.substr(1) + ", nodelist.Z" + week.substr(1) +
                                 " and nodelist.A" + week.substr(1) + " in <dir>/\n  nodediff." + next +
                                 " lies there, but its first line is another list's: a nodediff before it is "
                                 "missing\n  drop in every nodediff from nodediff." +
                                 week +
                                 " on and run korven again, or start again from a full nodelist, put in place "
                                 "of nodelist." +
                                 at + "\n  this run made " + steps + " steps before: they stay, nodelist." + at +
                                 " is the newest nodelist now\n";
        if (!harness::windows_programs()) {
            const std::string expected = harness::with_dir(tail, dir.path());
            ASSERT_GE(result.err.size(), expected.size());
            EXPECT_EQ(harness::visible(result.err.substr(result.err.size() - expected.size())),
                      harness::visible(expected));
        } else {
            EXPECT_NE(result.err.find("this run made " + steps + " steps before: they stay, nodelist." + at +
                                      " is the newest nodelist now\n"),
                      std::string::npos)
                << harness::visible(result.err);
        }
        // The list the run came to, and every nodediff from the gap on, as they were.
        harness::Files expected{{"nodelist." + at, harness::read_file(r.chain->list(at))}};
        for (std::size_t i = r.missing + 1; i < days.size(); ++i)
            expected["nodediff." + days[i]] = harness::read_file(r.chain->nodediff(days[i]));
        auto left = harness::snapshot(dir.path());
        EXPECT_EQ(left.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            SCOPED_TRACE(name);
            ASSERT_EQ(left.count(name), 1u);
            EXPECT_SAME_BYTES(left[name], bytes);
        }
        auto check = harness::run({TEBLON_BIN, {}, dir.path(), env, ""});
        EXPECT_EQ(check.status, 0) << harness::visible(check.err);
    }
}

}  // namespace
