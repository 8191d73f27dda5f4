// The POSIX host layer's own promises, on real files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/host.h"

namespace {

struct ScratchFile {
    std::string path;
    explicit ScratchFile(std::size_t size) {
        char name[] = "/tmp/suite-host-XXXXXX";
        int fd = ::mkstemp(name);
        path = name;
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        EXPECT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
};

TEST(ReadWindows, HandsOutEveryByteFromTheOffset) {
    ScratchFile scratch(9 * 1024 * 1024 + 123);  // more than two windows
    auto file = host::open_for_reading(scratch.path);
    ASSERT_TRUE(file);
    for (std::uint64_t offset : {0ull, 1ull, 4096ull, 5000000ull}) {
        std::uint64_t next = offset;
        bool ok = host::read_windows(*file, offset, [&](const unsigned char* data, std::size_t size) {
            for (std::size_t i = 0; i < size; i += 4093) EXPECT_EQ(data[i], static_cast<unsigned char>((next + i) * 7));
            next += size;
            return true;
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(next, 9u * 1024 * 1024 + 123);
    }
}

TEST(ReadWindows, AFileThatShrinksWhileItIsReadIsAReadErrorNotACrash) {
    ScratchFile scratch(6 * 1024 * 1024);
    auto file = host::open_for_reading(scratch.path);
    ASSERT_TRUE(file);
    volatile unsigned sum = 0;
    bool ok = host::read_windows(*file, 0, [&](const unsigned char* data, std::size_t size) {
        EXPECT_EQ(::truncate(scratch.path.c_str(), 0), 0);
        for (std::size_t i = 0; i < size; i += 4096) sum = sum + data[i];  // pages past the end now
        return true;
    });
    EXPECT_FALSE(ok);
    // The handler is gone again afterwards: the process's own state is as before.
    EXPECT_TRUE(host::read_windows(*file, 0, [](const unsigned char*, std::size_t) { return true; }));
}

}  // namespace
