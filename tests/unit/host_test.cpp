// The host layer's own promises, on real files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/host.h"

namespace fs = std::filesystem;

namespace {

struct ScratchFile {
    std::string path;
    explicit ScratchFile(std::size_t size) {
        static int made = 0;
        path = (fs::temp_directory_path() /
                ("suite-host-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++made)))
                   .string();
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

// A read at an offset gives the bytes there and leaves alone where read()
// goes on, also after reading past the end.
TEST(File, ReadAtLeavesThePositionOfReadAlone) {
    ScratchFile scratch(20000);
    auto file = host::open_for_reading(scratch.path);
    ASSERT_TRUE(file);
    auto expect_bytes_from = [](const unsigned char* data, std::size_t size, std::uint64_t from) {
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(data[i], static_cast<unsigned char>((from + i) * 7)) << i;
    };
    unsigned char bytes[300];
    ASSERT_EQ(file->read(bytes, 100), 100);
    expect_bytes_from(bytes, 100, 0);
    ASSERT_EQ(file->read_at(bytes, 300, 5000), 300);
    expect_bytes_from(bytes, 300, 5000);
    EXPECT_EQ(file->position(), 100u);
    ASSERT_EQ(file->read_at(bytes, 300, 19900), 100);
    expect_bytes_from(bytes, 100, 19900);
    EXPECT_EQ(file->read_at(bytes, 300, 20000), 0);
    EXPECT_EQ(file->read_at(bytes, 300, 1u << 20), 0);
    ASSERT_EQ(file->read(bytes, 100), 100);
    expect_bytes_from(bytes, 100, 100);
}

TEST(ReadToEnd, HandsOutEveryByteFromTheOffset) {
    ScratchFile scratch(9 * 1024 * 1024 + 123);  // more than two windows
    auto file = host::open_for_reading(scratch.path);
    ASSERT_TRUE(file);
    for (std::uint64_t offset : {0ull, 1ull, 4096ull, 5000000ull}) {
        std::uint64_t next = offset;
        bool ok = host::read_to_end(*file, offset, [&](const unsigned char* data, std::size_t size) {
            for (std::size_t i = 0; i < size; i += 4093) EXPECT_EQ(data[i], static_cast<unsigned char>((next + i) * 7));
            next += size;
            return true;
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(next, 9u * 1024 * 1024 + 123);
    }
}

TEST(ReadToEnd, AFileThatShrinksWhileItIsReadIsAReadErrorNotACrash) {
    ScratchFile scratch(6 * 1024 * 1024);
    auto file = host::open_for_reading(scratch.path);
    ASSERT_TRUE(file);
    volatile unsigned sum = 0;
    std::error_code shrink_error;
    bool ok = host::read_to_end(*file, 0, [&](const unsigned char* data, std::size_t size) {
        fs::resize_file(scratch.path, 0, shrink_error);
        for (std::size_t i = 0; i < size; i += 4096) sum = sum + data[i];  // pages past the end now
        return true;
    });
#ifdef _WIN32
    // Windows: a file the suite reads is shared for reading only, so no
    // other writer can shrink it meanwhile.
    EXPECT_TRUE(shrink_error);
    EXPECT_TRUE(ok);
#else
    EXPECT_FALSE(shrink_error);
    EXPECT_FALSE(ok);
#endif
    // The reader's own state is as before afterwards.
    EXPECT_TRUE(host::read_to_end(*file, 0, [](const unsigned char*, std::size_t) { return true; }));
}

}  // namespace
