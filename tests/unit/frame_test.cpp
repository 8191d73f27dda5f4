#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "common/names/nodelist_names.h"
#include "common/frame/spin.h"
#include "common/files/work_area.h"
#include "korven/generator.h"
#include "korven/nodediff.h"
#include "common/names/dos_names.h"
#include "tests/memory_file_system.h"

namespace {

TEST(DirectoryPrefix, GetsOneClosingSeparator) {
    struct Row {
        const char* tavo;
        char separator;
        const char* prefix;
    };
    const Row rows[] = {
        {"", '/', ""},
        {"/srv/nodes", '/', "/srv/nodes/"},
        {"/srv/nodes/", '/', "/srv/nodes/"},
        {"D:\\NODES", '\\', "D:\\NODES\\"},
        {"D:\\NODES\\", '\\', "D:\\NODES\\"},
        {"D:", '\\', "D:\\"},
        {"D:\\NODES/", '\\', "D:\\NODES/\\"},
    };
    for (const auto& r : rows) EXPECT_EQ(frame::directory_prefix_of(r.tavo, r.separator), r.prefix) << r.tavo;
    files::WorkArea area{"/srv/nodes/"};
    EXPECT_EQ(files::make_path(area, "nodelist.074"), "/srv/nodes/nodelist.074");
}

TEST(DayNumber, NewerIsAGreaterTextThatBeginsWithADigit) {
    struct Row {
        const char* extension;
        const char* held;
        bool newer;
    };
    // The texts are compared byte by byte, not as numbers: 1 is newer than 074 because '1' is
    // above '0', and 9 is not newer than 999 because it is only the beginning of it. bak is
    // greater than 000 as text, but does not begin with a digit.
    const Row rows[] = {
        {"074", "067", true}, {"067", "074", false}, {"074", "074", false},  {"bak", "000", false},
        {"", "000", false},   {"1", "074", true},    {"07", "066", true},    {"07a", "074", true},
        {"07a", "07", true},  {"000", "000", false}, {"\xB0", "000", false}, {"9", "999", false},
        {"999", "9", true},
    };
    for (const auto& r : rows) EXPECT_EQ(names::is_newer_day_number(r.extension, r.held), r.newer) << r.extension;
}

TEST(DayNumber, NextCandidatesAndText) {
    using V = std::vector<int>;
    EXPECT_EQ(korven::next_day_candidates("067"), V{74});
    EXPECT_EQ(korven::next_day_candidates("003"), V{10});
    EXPECT_EQ(korven::next_day_candidates("07a"), V{14});
    EXPECT_EQ(korven::next_day_candidates("000"), V{7});
    EXPECT_EQ(korven::next_day_candidates("358"), V{365});
    // When a week on goes past day 365, the answer depends on the length of the year, so both are
    // given. 359 + 7 is 366, which is day 366 of a leap year or day 1 after a common one; 360 + 7
    // is 367, which is day 2 after 365 days or day 1 after 366.
    EXPECT_EQ(korven::next_day_candidates("359"), (V{366, 1}));
    EXPECT_EQ(korven::next_day_candidates("360"), (V{2, 1}));
    EXPECT_EQ(korven::next_day_candidates("362"), (V{4, 3}));
    EXPECT_EQ(korven::next_day_candidates("366"), (V{8, 7}));
    EXPECT_EQ(korven::day_number_text(7), "007");
    EXPECT_EQ(korven::day_number_text(74), "074");
    EXPECT_EQ(korven::day_number_text(366), "366");
    // The letter takes the place of the first digit, so with the same letter 074 and 174 would
    // give the same archive name.
    EXPECT_EQ(korven::archive_name("nodediff.074", 'Z'), "nodediff.Z74");
    EXPECT_EQ(korven::archive_name("nodediff.174", 'A'), "nodediff.A74");
}

// A count as networks publish it: digits right after the letter, 1 to
// 32767, nothing else; what a cut or a hand edit leaves is none.
TEST(Count, OnlyThePublishedForm) {
    struct Row {
        const char* text;
        std::optional<int> count;
    };
    const Row rows[] = {
        {"3", 3},
        {"32767", 32767},
        {"1", 1},
        {"00012", 12},
        {"0", std::nullopt},
        {"32768", std::nullopt},
        {"40000", std::nullopt},
        {"000000", std::nullopt},
        {"", std::nullopt},
        {" 6", std::nullopt},
        {"\t2", std::nullopt},
        {"+3", std::nullopt},
        {"-1", std::nullopt},
        {"12x", std::nullopt},
        {"3 ", std::nullopt},
        {"3\x1A", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(korven::published_count(r.text), r.count) << r.text;
}

TEST(DosNames, EightThreeNamesOnly) {
    for (const char* name : {"nodelist.074", "NODELIST.Z74", "a", "nodelist", "n.1", "12345678.123"})
        EXPECT_TRUE(names::is_dos_8_3_name(name)) << name;
    for (const char* name : {"nodelist.074.gz", "nodelist.074~", "nodelist.backup", "nodelist.", ".", "..", ".hidden",
                             "123456789.1", "a b.txt", "a.b c", ""})
        EXPECT_FALSE(names::is_dos_8_3_name(name)) << name;
}

TEST(DosNames, WildcardsMatchEachPartWithoutCase) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Row rows[] = {
        {"nodelist.*", "nodelist.074", true},
        {"nodelist.*", "NODELIST.074", true},
        {"nodelist.*", "nodelist", true},
        {"nodelist.*", "nodelist1.074", false},
        {"nodelist.*", "nodelis.074", false},
        {"nodedi??.?74", "NODEDIFF.Z74", true},
        {"*.*", "x.y", true},
        {"n*.1??", "nodelist.1", true},
        {"n*.0??", "nodelist.1", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(names::dos_wildcard_match(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

TEST(DosNames, OneNameWhateverTheCaseOfItsLetters) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    // The last two pairs differ by 0x20, just as a letter and its capital do, so a comparison that
    // merely dropped that bit would take them for the same: [ is 5B and { is 7B.
    const Row rows[] = {
        {"nodediff.074", "NODEDIFF.074", true}, {"nodediff.z74", "NODEDIFF.Z74", true},
        {"NoDeLiSt.07a", "nodelist.07A", true}, {"nodediff.074", "nodediff.074", true},
        {"nodediff.074", "nodediff.07", false}, {"nodediff.074", "nodediff.075", false},
        {"x\xE4.1", "x\xC4.1", false},          {"[.1", "{.1", false},  // only ASCII letters fold
    };
    for (const auto& r : rows) EXPECT_EQ(names::same_dos_name(r.a, r.b), r.same) << r.a << " " << r.b;
}

TEST(Spin, GlyphsByPeriodAndOrder) {
    using frame::Order;
    using frame::Spinner;
    // forwards, period 100
    EXPECT_EQ(Spinner::glyph_for(100, 100, Order::forwards), '\\');
    // The glyph follows from the counter divided by the period, modulo 4: 200 / 100 is 2 for the
    // bar, 400 / 100 is 4, so 0, for the hyphen, and 500 / 100 is 5, so 1, for the backslash
    // again.
    EXPECT_EQ(Spinner::glyph_for(200, 100, Order::forwards), '|');
    EXPECT_EQ(Spinner::glyph_for(300, 100, Order::forwards), '/');
    EXPECT_EQ(Spinner::glyph_for(400, 100, Order::forwards), '-');
    EXPECT_EQ(Spinner::glyph_for(500, 100, Order::forwards), '\\');
    // backwards, period 10
    EXPECT_EQ(Spinner::glyph_for(10, 10, Order::backwards), '|');
    EXPECT_EQ(Spinner::glyph_for(20, 10, Order::backwards), '\\');
    EXPECT_EQ(Spinner::glyph_for(30, 10, Order::backwards), '-');
    EXPECT_EQ(Spinner::glyph_for(40, 10, Order::backwards), '/');
    // period 10000
    EXPECT_EQ(Spinner::glyph_for(10000, 10000, Order::forwards), '\\');
    EXPECT_EQ(Spinner::glyph_for(40000, 10000, Order::forwards), '-');
}

// The glyphs are what a screen shows: a console in memory that says it is one.
struct OnScreen : tests::MemoryFileSystem {
    OnScreen() { set_console_is_terminal(true); }
};

TEST(Spin, AdvancingManyStepsWritesWhatSingleStepsWould) {
    OnScreen screen;
    struct Row {
        std::uint16_t start;
        std::uint64_t steps;
        std::uint16_t period;
        frame::Order order;
    };
    const Row rows[] = {
        {0, 99, 100, frame::Order::forwards},    {0, 100, 100, frame::Order::forwards},
        {37, 1000, 100, frame::Order::forwards}, {65400, 300, 100, frame::Order::forwards},  // past the wrap
        {5, 77, 10, frame::Order::backwards},    {0, 200000, 100, frame::Order::forwards},
    };
    for (const auto& r : rows) {
        frame::Spinner single, many;
        single.set_counter(r.start);
        many.set_counter(r.start);
        OnScreen single_screen, many_screen;
        for (std::uint64_t i = 0; i < r.steps; ++i) single.spin(single_screen, r.period, r.order);
        const std::string& single_glyphs = single_screen.console_text();
        many.advance(many_screen, r.steps, r.period, r.order);
        const std::string& many_glyphs = many_screen.console_text();
        EXPECT_EQ(many.counter(), single.counter()) << r.start << " " << r.steps;
        EXPECT_EQ(many_glyphs, single_glyphs) << r.start << " " << r.steps;
        EXPECT_FALSE(r.steps >= r.period && single_glyphs.empty());
    }
}

TEST(Spin, CounterWrapsAt65535ToAStepThatShowsTheHyphen) {
    OnScreen screen;
    frame::Spinner spinner;
    spinner.set_counter(65535);
    spinner.spin(screen, 100, frame::Order::forwards);
    EXPECT_EQ(screen.console_text(), "\b-");
    EXPECT_EQ(spinner.counter(), 0);
    // the glyph before it, at 65500, is the slash: 36 steps earlier
    EXPECT_EQ(frame::Spinner::glyph_for(65500, 100, frame::Order::forwards), '/');
}

TEST(FatalPath, AnyExceptionEndsTheRunWithAMessageAndStatusOne) {
    struct Row {
        frame::MainRoutine routine;
        const char* message;
        int status;
    };
    const Row rows[] = {
        {[](host::Host&, int, char**) -> int { frame::fail("\nNodelist not found!\n"); }, "\nNodelist not found!\n", 1},
        {[](host::Host&, int, char**) -> int { throw std::bad_alloc(); }, "\nnot enough memory!\n", 1},
        {[](host::Host&, int, char**) -> int { throw std::runtime_error("x"); }, "\nunexpected failure!\n", 1},
        {[](host::Host&, int, char**) -> int { throw 7; }, "\nunexpected failure!\n", 1},
        {[](host::Host&, int, char**) { return 0; }, "", 0},
    };
    for (const auto& r : rows) {
        tests::MemoryFileSystem host;
        int status = frame::run_program(host, r.routine, 0, nullptr);
        EXPECT_EQ(host.console_text(), r.message);
        EXPECT_EQ(status, r.status);
    }
}

TEST(FatalPath, AnExitEndsTheRunWithItsStatusAndNothingMore) {
    for (int status : {0, 1}) {
        tests::MemoryFileSystem host;
        int ended = frame::run_program(
            host,
            status == 0 ? [](host::Host&, int, char**) -> int { throw frame::Exit{0}; }
                        : [](host::Host&, int, char**) -> int { throw frame::Exit{1}; },
            0, nullptr);
        EXPECT_EQ(host.console_text(), "");
        EXPECT_EQ(ended, status);
    }
}

TEST(Console, ALogGetsNoGlyphsAndNoBackspaces) {
    tests::MemoryFileSystem log;
    frame::Spinner spinner;
    for (int i = 0; i < 1000; ++i) spinner.spin(log, 10, frame::Order::backwards);
    frame::say(log, "\bdone!\n");
    frame::say(log, "\b\b\nok\b\n");
    EXPECT_EQ(log.console_text(), "done!\n\nok\n");
    EXPECT_EQ(spinner.counter(), 1000);
}

TEST(Console, ControlBytesFromOutsideAreShownAndTextStaysAsItIs) {
    const std::pair<std::string, std::string> names[] = {
        {"nodelist.074", "nodelist.074"},
        {"a\rdone!\n", "a\\x0Ddone!\\x0A"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
        {"\x7F", "\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        // C1 controls in UTF-8 are shown; UTF-8 and CP437 letters are not.
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
        {"\xC3\xBC\x81\x9B\xC2", "\xC3\xBC\x81\x9B\xC2"},
    };
    for (const auto& [name, shown] : names) EXPECT_EQ(frame::shown(name), shown) << name;
    // A CR of its own before the line end is shown; the line end is not.
    EXPECT_EQ(frame::printable(";A X\r\r\n"), ";A X\\x0D");
    EXPECT_EQ(frame::printable(";A X\r\n"), ";A X");
    EXPECT_EQ(frame::printable(";A X\r"), ";A X\\x0D");
    // A control byte that reaches the console unshown is shown there.
    OnScreen screen;
    frame::say(screen, "\nx\x1B[2J\ry\b|\b\n");
    EXPECT_EQ(screen.console_text(), "\nx\\x1B[2J\\x0Dy\b|\b\n");
}

}  // namespace

#include "archive/unpacker.h"

namespace {

TEST(MemberNames, OnlyBareNamesInsideTheTarget) {
    struct Row {
        const char* stored;
        std::optional<std::string> name;
        bool directory;
    };
    // Both slashes part the stored name, and only the last part is kept. A .. part, a leading
    // slash or a drive colon refuses the whole name, while ..x is an ordinary one.
    const Row rows[] = {
        {"NODEDIFF.074", "NODEDIFF.074", false},
        {"sub/NODEDIFF.074", "NODEDIFF.074", false},
        {"a\\b\\x.txt", "x.txt", false},
        {"../EVIL", std::nullopt, false},
        {"a/../../EVIL", std::nullopt, false},
        {"/etc/passwd", std::nullopt, false},
        {"\\EVIL", std::nullopt, false},
        {"C:EVIL", std::nullopt, false},
        {"..", std::nullopt, false},
        {"dir/", std::nullopt, true},
        {".", std::nullopt, true},
        {"", std::nullopt, false},
        {"..x", "..x", false},
    };
    for (const auto& r : rows) {
        // The call has to set this whatever it returns: nullopt stands for a refused name and for
        // a directory alike, and only this flag tells them apart.
        bool directory;
        EXPECT_EQ(unpack::member_file_name(r.stored, directory), r.name) << r.stored;
        EXPECT_EQ(directory, r.directory) << r.stored;
    }
}

}  // namespace

#include "common/text/cp437.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(Cp437, EachByteAsItsCharacterInUtf8) {
    struct Row {
        std::string cp437;
        std::string utf8;
    };
    const Row rows[] = {
        {"Az \r\n\x7F", "Az \r\n\x7F"},               // ASCII and controls pass as they are
        {"\x80\x9B\x9E\x9F", "Ç¢₧ƒ"},                 // letters and currency
        {"\xB0\xB3\xC5\xDB\xDF", "░│┼█▀"},            // shades, lines, blocks
        {"\xE0\xE1\xEC\xF9\xFE\xFF", "αß∞∙■\u00A0"},  // Greek, symbols, no-break space
    };
    for (const auto& r : rows) {
        std::string out = "<";
        text::append_utf8_of_cp437(out, r.cp437);
        EXPECT_EQ(out, "<" + r.utf8);
    }
}

#ifdef _WIN32
// A Windows console is written the listing's UTF-8: it shows every byte as
// the system's own code page 437 does.
TEST(Cp437, EachByteAsTheSystemsCodePage437GivesIt) {
    for (int byte = 0; byte < 256; ++byte) {
        const char cp437 = static_cast<char>(byte);
        std::string utf8;
        text::append_utf8_of_cp437(utf8, std::string_view(&cp437, 1));
        // Room for two characters lets a byte that became two be counted as 2 and fail the check
        // for 1, where room for one would make the call itself fail.
        wchar_t ours[2] = {}, systems[2] = {};
        ASSERT_EQ(
            ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), ours, 2),
            1)
            << byte;
        ASSERT_EQ(::MultiByteToWideChar(437, 0, &cp437, 1, systems, 2), 1) << byte;
        EXPECT_EQ(ours[0], systems[0]) << "byte " << byte;
    }
}
#endif

}  // namespace
