// The shipped unpackers on their own: every ARC packing method as Debian's
// arc writes it, and damaged archives that leave no member behind.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using harness::Files;

using harness::have;

// A fixed seed makes each call with the same size return the same text, so a test can generate its
// expected bytes again. The size is a minimum: a line break after the last letter can carry the
// result up to two bytes past it. Zero gives an empty string.
std::string pseudo_random_text(std::size_t size) {
    std::string s;
    unsigned x = 12345;
    while (s.size() < size) {
        x = x * 1103515245 + 12345;
        // The first step gives x = 3554416254; shifted right by 16 that is 54236, which is 0
        // modulo 26, so the text starts with 'a'.
        s += static_cast<char>('a' + (x >> 16) % 26);
        if ((x >> 8) % 13 == 0) s += "\r\n";
    }
    return s;
}

// Members chosen so that arc picks each of its methods for one of them.
const Files members{
    {"CRUNCH.TXT", ",1,Node_Name,Place,Sysop,1-555-0100,33600,CM\r\n,2,Node_Name,Place,Sysop,1-555-0101,33600,CM\r\n"},
    {"SQUEEZE.TXT", pseudo_random_text(30000)},
    {"PACK.BIN", std::string(60, 'a') + "b\x90\x90\x90" + std::string(10, 'c')},
    {"EMPTY.TXT", ""},
};

// Packs the files in a directory of their own and returns the archive's bytes. The names go into
// the shell command unquoted, so they must hold no spaces or shell characters.
std::string make_arc(const std::string& flags, const Files& files) {
    harness::ScratchDir work;
    std::string command = "arc " + flags + " out.arc";
    for (const auto& [name, bytes] : files) {
        harness::write_file(work / name, bytes);
        command += " " + name;
    }
    auto made = harness::run({"/bin/sh", {"-c", command}, work.path(), {}, ""});
    // EXPECT, because GoogleTest's ASSERT macros need a function that returns void. After a
    // failure the code therefore goes on to the read below.
    EXPECT_EQ(made.status, 0) << made.err << made.out;
    return harness::read_file(work / "out.arc");
}

TEST(Pkunpak, EveryMethodArcWrites) {
    if (!have("arc")) GTEST_SKIP() << "needs arc (apt-get install arc)";
    for (const char* flags : {"a", "aq", "as"}) {  // best of packed/squeezed/crunched; squashed; stored
        SCOPED_TRACE(flags);
        harness::ScratchDir dir;
        harness::write_file(dir / "in.arc", make_arc(flags, members));
        // With -r the unpacker has to replace this file; the comparison below fails if the old
        // text survives.
        harness::write_file(dir / "CRUNCH.TXT", "an older file of the same name");
        auto result = harness::run({PKUNPAK_BIN, {"-r", dir / "in.arc", dir.path()}, dir.path(), {}, ""});
        EXPECT_EQ(result.status, 0) << result.err;
        Files expected = members;
        // The snapshot covers the whole directory, so the archive itself belongs to the expected
        // files, and a leftover temporary file would fail the test.
        expected["in.arc"] = harness::read_file(dir / "in.arc");
        EXPECT_EQ(harness::snapshot(dir.path()), expected);
    }
}

TEST(Pkunpak, DamagedArchivesFailAndLeaveNoHalfMember) {
    if (!have("arc")) GTEST_SKIP() << "needs arc (apt-get install arc)";
    const std::string good = make_arc("a", {{"SQUEEZE.TXT", pseudo_random_text(30000)}});
    std::string flipped = good;
    // XOR with a nonzero value always changes the byte and keeps the length, so only the content
    // is damaged here, unlike in the truncated copy.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    std::string bad_crc = good;
    // Offset 23: two bytes of marker and method, 13 of name, four of packed size, four of date and
    // time. The packed data stays good, so the damage shows only when the CRC of the unpacked
    // bytes is compared.
    bad_crc[2 + 13 + 4 + 4] ^= 1;  // the CRC field of the first header
    for (const std::string& archive :
         {good.substr(0, good.size() / 2), flipped, bad_crc, std::string("not an archive")}) {
        harness::ScratchDir dir;
        harness::write_file(dir / "in.arc", archive);
        auto result = harness::run({PKUNPAK_BIN, {"-r", dir / "in.arc", dir.path()}, dir.path(), {}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("damaged archive"), std::string::npos) << result.err;
        // Only the archive may remain. The CRC can be compared only once the member is unpacked,
        // so output written by then must be gone again.
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"in.arc", archive}}));
    }
}

TEST(Pkunzip, DamagedArchivesFailAndLeaveNoHalfMember) {
    if (!have("zip")) GTEST_SKIP() << "needs zip (apt-get install zip)";
    harness::ScratchDir work;
    // Large enough that the middle of the archive, where it is cut or changed below, lies in the
    // member's compressed data and not in a header.
    harness::write_file(work / "BIG.TXT", pseudo_random_text(100000));
    ASSERT_EQ(harness::run({"/bin/sh", {"-c", "zip -q out.zip BIG.TXT"}, work.path(), {}, ""}).status, 0);
    const std::string good = harness::read_file(work / "out.zip");
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
    // The cut copy also loses the central directory, which ZIP keeps at the end; the flipped copy
    // still has it.
    for (const std::string& archive : {good.substr(0, good.size() / 2), flipped}) {
        harness::ScratchDir dir;
        harness::write_file(dir / "in.zip", archive);
        auto result = harness::run({PKUNZIP_BIN, {"-o", dir / "in.zip", dir.path()}, dir.path(), {}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"in.zip", archive}}));
    }
    harness::ScratchDir dir;
    // Without -o the program must print its usage. The status is 1 as for damage, so the exact
    // message tells the two apart.
    auto usage = harness::run({PKUNZIP_BIN, {"x.zip"}, dir.path(), {}, ""});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "\nusage: pkunzip -o <archive> [<directory>]\n");
}

// Unlike make_arc, this takes the whole command from the caller, which must name the members
// itself and write to out.zip.
std::string zip_of(const Files& files, const std::string& command) {
    harness::ScratchDir work;
    for (const auto& [name, bytes] : files) harness::write_file(work / name, bytes);
    auto made = harness::run({"/bin/sh", {"-c", command}, work.path(), {}, ""});
    EXPECT_EQ(made.status, 0) << made.err;
    return harness::read_file(work / "out.zip");
}

TEST(Pkunzip, StoredDeflatedAndStreamedMembersComeOutByteForByte) {
    if (!have("zip")) GTEST_SKIP() << "needs zip (apt-get install zip)";
    // A.TXT and C.TXT are both longer than 65535 bytes and than deflate's 32 KB window, one with
    // varied text and one with a single repeated letter; B.TXT covers the empty member.
    const Files files{{"A.TXT", pseudo_random_text(200000)}, {"B.TXT", ""}, {"C.TXT", std::string(70000, 'c')}};
    struct Case {
        const char* command;
        Files expected;
    };
    // "-" reads standard input: zip streams it with a data descriptor after the data.
    for (const Case& c :
         {Case{"zip -q -0 out.zip A.TXT B.TXT C.TXT", files}, Case{"zip -q -9 out.zip A.TXT B.TXT C.TXT", files},
          Case{"zip -q out.zip - < A.TXT", Files{{"-", files.at("A.TXT")}}}}) {
        SCOPED_TRACE(c.command);
        harness::ScratchDir dir;
        std::string zip = zip_of(files, c.command);
        harness::write_file(dir / "in.zip", zip);
        harness::write_file(dir / "A.TXT", "an older file of the same name");
        auto result = harness::run({PKUNZIP_BIN, {"-o", dir / "in.zip", dir.path()}, dir.path(), {}, ""});
        EXPECT_EQ(result.status, 0) << result.err;
        Files expected = c.expected;
        // Compared with the bytes held in memory, so the run must also leave the archive
        // unchanged.
        expected["in.zip"] = zip;
        // The streamed archive holds only "-", so there the older A.TXT must stay as it was; in
        // the other two cases it is replaced.
        if (!expected.count("A.TXT")) expected["A.TXT"] = "an older file of the same name";
        EXPECT_EQ(harness::snapshot(dir.path()), expected);
    }
}

TEST(Pkunzip, AWrongCrcOrSizeInTheDirectoryIsDamage) {
    if (!have("zip")) GTEST_SKIP() << "needs zip (apt-get install zip)";
    const std::string good = zip_of({{"A.TXT", pseudo_random_text(5000)}}, "zip -q out.zip A.TXT");
    const std::size_t central = good.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    std::string bad_crc = good, bad_size = good;
    // In a central directory entry the CRC-32 starts at offset 16 and the uncompressed size at 24.
    // Flipping the lowest bit moves the size by exactly one, while the compressed data stays
    // intact.
    bad_crc[central + 16] ^= 1;
    bad_size[central + 24] ^= 1;
    for (const auto& [archive, why] : {std::pair{bad_crc, "(A.TXT: CRC error)"}, std::pair{bad_size, "size)"}}) {
        harness::ScratchDir dir;
        harness::write_file(dir / "in.zip", archive);
        // No target directory is given, so this also covers extraction into the working directory.
        auto result = harness::run({PKUNZIP_BIN, {"-o", "in.zip"}, dir.path(), {}, ""});
        EXPECT_EQ(result.status, 1);
        // rfind with position 0 matches only at the start, so nothing may be printed before this
        // message.
        EXPECT_EQ(result.err.rfind("\nin.zip: damaged archive (", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(std::string(why) + "\n"), std::string::npos) << result.err;
        EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"in.zip", archive}}));
    }
}

TEST(Pkunzip, NamesWindowsDoesNotAllowForAFileAreRefusedOnEveryHost) {
    if (!have("zip")) GTEST_SKIP() << "needs zip (apt-get install zip)";
    // Device names in either case, with and without an extension or a space before it, then a
    // colon, a trailing dot or space, and characters that are not allowed.
    const std::vector<std::string> refused{"CON",      "nul.txt",     "Aux.Z74", "PRN",    "COM1", "lpt9.diff",
                                           "CON .TXT", "NODES.074:X", "TRAIL.",  "TRAIL ", "A|B",  "A?B"};
    Files files{{"OK.TXT", "fine"}};
    std::string command = "zip -q out.zip OK.TXT";
    for (const auto& name : refused) {
        files[name] = "x";
        // The quotes keep the shell from acting on | and ? and from dropping the trailing space.
        command += " '" + name + "'";
    }
    std::string zip = zip_of(files, command);
    harness::ScratchDir dir;
    harness::write_file(dir / "in.zip", zip);
    auto result = harness::run({PKUNZIP_BIN, {"-o", "in.zip"}, dir.path(), {}, ""});
    EXPECT_EQ(result.status, 1);
    // One refusal makes the status 1 but does not stop the run: the good member is extracted and
    // each bad name gets its own line. The lines follow the order of the zip command, not the
    // sorted order of the map.
    std::string expected = "\n  extracted OK.TXT";
    for (const auto& name : refused) expected += "\n" + name + ": refused, a name Windows does not allow for a file";
    EXPECT_EQ(result.err, expected + "\n");
    EXPECT_EQ(harness::snapshot(dir.path()), (Files{{"in.zip", zip}, {"OK.TXT", "fine"}}));
}

}  // namespace
