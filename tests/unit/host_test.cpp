// The host's file system and the windowed reader above it, on real files.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/files/read_to_end.h"
#include "platform/host.h"

namespace fs = std::filesystem;

namespace {

std::string scratch_path() {
    static int made = 0;
    return (fs::temp_directory_path() /
            ("suite-host-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++made)))
        .string();
}

struct ScratchFile {
    std::string path = scratch_path();
    explicit ScratchFile(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(size));
        EXPECT_TRUE(out.good());
    }
    ~ScratchFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

host::FilePtr opened(const std::string& path) {
    auto file = host::real_host().open_for_reading(path);
    EXPECT_TRUE(file) << file.status().reason();
    return file ? std::move(*file) : nullptr;
}

// A read at an offset gives the bytes there and leaves alone where read()
// goes on, also after reading past the end.
TEST(File, ReadAtLeavesThePositionOfReadAlone) {
    ScratchFile scratch(20000);
    auto file = opened(scratch.path);
    ASSERT_TRUE(file);
    auto expect_bytes_from = [](const unsigned char* data, std::size_t size, std::uint64_t from) {
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(data[i], static_cast<unsigned char>((from + i) * 7)) << i;
    };
    auto size_of = [](host::Result<std::size_t> n) { return n ? *n : static_cast<std::size_t>(-1); };
    unsigned char bytes[300];
    ASSERT_EQ(size_of(file->read(bytes, 100)), 100u);
    expect_bytes_from(bytes, 100, 0);
    ASSERT_EQ(size_of(file->read_at(bytes, 300, 5000)), 300u);
    expect_bytes_from(bytes, 300, 5000);
    ASSERT_EQ(size_of(file->read_at(bytes, 300, 19900)), 100u);
    expect_bytes_from(bytes, 100, 19900);
    EXPECT_EQ(size_of(file->read_at(bytes, 300, 20000)), 0u);
    EXPECT_EQ(size_of(file->read_at(bytes, 300, 1u << 20)), 0u);
    ASSERT_EQ(size_of(file->read(bytes, 100)), 100u);
    expect_bytes_from(bytes, 100, 100);
}

#ifndef _WIN32
// Each call returns the reason of its own failure, in the system's words,
// and its kind, however many calls came between.
TEST(FileSystem, EveryFailureCarriesItsOwnReason) {
    host::FileSystem& files = host::real_host();
    const std::string missing = scratch_path();
    auto not_there = files.open_for_reading(missing);
    ASSERT_FALSE(not_there);
    ScratchFile scratch(10);
    EXPECT_TRUE(files.open_for_reading(scratch.path));  // a success between changes nothing
    EXPECT_EQ(not_there.status().reason(), std::strerror(ENOENT));
    EXPECT_EQ(not_there.status().kind(), host::FailureKind::other);

    auto taken = files.create_exclusive(scratch.path);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.status().reason(), std::strerror(EEXIST));

    const std::string directory = scratch_path();
    fs::create_directory(directory);
    auto a_directory = files.open_for_reading(directory);
    ASSERT_FALSE(a_directory);
    EXPECT_EQ(a_directory.status().reason(), std::strerror(EISDIR));
    const std::string link = scratch_path();
    fs::create_symlink(scratch.path, link);
    auto through_a_link = files.open_for_reading(link);
    ASSERT_FALSE(through_a_link);
    EXPECT_EQ(through_a_link.status().kind(), host::FailureKind::link);

    host::Status removed = files.remove_file(missing);
    EXPECT_FALSE(removed);
    EXPECT_EQ(removed.reason(), std::strerror(ENOENT));
    host::Status listed = files.list_directory(missing + "/", [](std::string_view, bool) {});
    EXPECT_FALSE(listed);
    EXPECT_EQ(listed.reason(), std::strerror(ENOENT));
    fs::remove(link);
    fs::remove(directory);
}

// The kinds an operator's remedy depends on, from the system's numbers.
TEST(FileSystem, PlannedFailuresSpeakAsTheSystemDoes) {
    struct Row {
        host::Call call;
        int error;
        std::string reason;
        host::FailureKind kind;
    };
    const Row rows[] = {
        {host::Call::read, 0, std::strerror(EIO), host::FailureKind::other},
        {host::Call::write, 0, std::strerror(ENOSPC), host::FailureKind::full},
        {host::Call::unlink, EACCES, std::strerror(EACCES), host::FailureKind::denied},
        {host::Call::rename, EROFS, std::strerror(EROFS), host::FailureKind::read_only_file_system},
        {host::Call::unlink, EPERM, std::strerror(EPERM), host::FailureKind::not_permitted},
        {host::Call::write, EDQUOT, std::strerror(EDQUOT), host::FailureKind::full},
    };
    for (const auto& r : rows) {
        host::Status failure = host::planned_failure(r.call, r.error);
        EXPECT_FALSE(failure);
        EXPECT_EQ(failure.reason(), r.reason);
        EXPECT_EQ(failure.kind(), r.kind) << r.reason;
    }
}

// Closing a borrowed stream leaves the process's own descriptor open.
TEST(FileSystem, ClosingAStandardStreamKeepsItOpen) {
    auto out = host::real_host().standard_output();
    ASSERT_TRUE(out);
    EXPECT_TRUE((*out)->close());
    EXPECT_TRUE((*out)->close());  // again: nothing to do
    auto again = host::real_host().standard_output();
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)->write_all("", 0));
    EXPECT_TRUE((*again)->stamp());  // fstat of descriptor 1 still works
}
#endif

#ifdef _WIN32
// Each call returns the reason of its own failure, taken when it failed, and
// its kind, however many calls came between.
TEST(FileSystem, EveryFailureCarriesItsOwnReasonOnWindows) {
    host::FileSystem& files = host::real_host();
    const std::string missing = scratch_path();
    auto not_there = files.open_for_reading(missing);
    ASSERT_FALSE(not_there);
    ScratchFile scratch(10);
    EXPECT_TRUE(files.open_for_reading(scratch.path));  // a success between changes nothing
    auto taken = files.create_exclusive(scratch.path);
    ASSERT_FALSE(taken);
    for (const auto* failure : {&not_there.status(), &taken.status()}) {
        EXPECT_EQ(failure->kind(), host::FailureKind::other);
        EXPECT_NE(failure->reason(), "reason not known");
        EXPECT_EQ(failure->reason().find("system error"), std::string::npos) << failure->reason();
    }
    EXPECT_NE(not_there.status().reason(), taken.status().reason());
    host::Status removed = files.remove_file(missing);
    EXPECT_FALSE(removed);
    EXPECT_EQ(removed.reason(), not_there.status().reason());

    const std::string directory = scratch_path();
    fs::create_directory(directory);
    auto a_directory = files.open_for_reading(directory);
    ASSERT_FALSE(a_directory);
    EXPECT_EQ(a_directory.status().kind(), host::FailureKind::denied) << a_directory.status().reason();
    fs::remove(directory);
}

// A planned fault fails as Windows would: the call's usual error, or the
// Windows form of the POSIX error the plan names, of the kind the hints go
// by, with the system's text for it.
TEST(FileSystem, PlannedFailuresSpeakAsWindowsDoes) {
    using host::Call;
    using host::FailureKind;
    struct Row {
        Call call;
        int error;
        FailureKind kind;
    };
    const Row rows[] = {
        {Call::open, 0, FailureKind::other},         {Call::read, 0, FailureKind::other},
        {Call::write, 0, FailureKind::full},         {Call::close, ENOSPC, FailureKind::full},
        {Call::unlink, EACCES, FailureKind::denied}, {Call::rename, EPERM, FailureKind::denied},
        {Call::unlink, EBUSY, FailureKind::held},    {Call::fsync, EIO, FailureKind::other},
    };
    for (const auto& r : rows) {
        host::Status failure = host::planned_failure(r.call, r.error);
        EXPECT_FALSE(failure);
        EXPECT_EQ(failure.kind(), r.kind) << failure.reason();
        EXPECT_FALSE(failure.reason().empty());
        EXPECT_EQ(failure.reason().find("system error"), std::string::npos) << failure.reason();
    }
}
#endif

TEST(ReadToEnd, HandsOutEveryByteFromTheOffset) {
    ScratchFile scratch(9 * 1024 * 1024 + 123);  // many windows
    auto file = opened(scratch.path);
    ASSERT_TRUE(file);
    for (std::uint64_t offset : {0ull, 1ull, 4096ull, 5000000ull}) {
        std::uint64_t next = offset;
        host::Status read = files::read_to_end(*file, offset, [&](const unsigned char* data, std::size_t size) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 4096, 0u);
            for (std::size_t i = 0; i < size; i += 4093) EXPECT_EQ(data[i], static_cast<unsigned char>((next + i) * 7));
            next += size;
            return true;
        });
        EXPECT_TRUE(read) << read.reason();
        EXPECT_EQ(next, 9u * 1024 * 1024 + 123);
    }
    unsigned char first[2];  // read() goes on from the start still
    auto n = file->read(first, 2);
    ASSERT_TRUE(n && *n == 2);
    EXPECT_EQ(first[1], 7);
}

TEST(ReadToEnd, AFileThatShrinksWhileItIsReadIsAReadErrorNotACrash) {
    ScratchFile scratch(6 * 1024 * 1024);
    auto file = opened(scratch.path);
    ASSERT_TRUE(file);
    volatile unsigned sum = 0;
    std::error_code shrink_error;
    host::Status read = files::read_to_end(*file, 0, [&](const unsigned char* data, std::size_t size) {
        fs::resize_file(scratch.path, 0, shrink_error);
        for (std::size_t i = 0; i < size; i += 4096) sum = sum + data[i];
        return true;
    });
#ifdef _WIN32
    // Windows: a file the suite reads is shared for reading only, so no
    // other writer can shrink it meanwhile.
    EXPECT_TRUE(shrink_error);
    EXPECT_TRUE(read);
#else
    EXPECT_FALSE(shrink_error);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.reason(), std::strerror(EIO));
#endif
    // The reader's own state is as before afterwards.
    EXPECT_TRUE(files::read_to_end(*file, 0, [](const unsigned char*, std::size_t) { return true; }));
}

// The numbers a temporary name is made from come from the system's
// generator: no two draws alike, however close together; the clock of a
// wait goes forwards by at least the wait.
TEST(Host, DrawsNumbersNoTwoAlikeAndWaitsForwards) {
    host::Host& host = host::real_host();
    std::vector<std::uint64_t> drawn;
    for (int i = 0; i < 64; ++i) drawn.push_back(host.random_number());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
    const auto before = host.now();
    host.sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(host.now() - before, std::chrono::milliseconds(5));
}

}  // namespace
