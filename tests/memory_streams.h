// In-memory byte sources and sinks for the tests and fuzz targets that drive
// the text streams without files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/text_stream.h"

namespace test_streams {

// Hands out its bytes in chunks of a fixed size, so that line ends and 0x1A
// bytes fall on every possible block boundary; at the end, 0 or a read error.
class MemorySource : public text::ByteSource {
public:
    MemorySource(std::string_view bytes, std::size_t chunk, bool fail_at_end = false)
        : bytes_(bytes), chunk_(std::max<std::size_t>(chunk, 1)), fail_at_end_(fail_at_end) {}
    long read(void* buffer, std::size_t size) override {
        if (at_ == bytes_.size()) return fail_at_end_ ? -1 : 0;
        std::size_t n = std::min({size, chunk_, bytes_.size() - at_});
        bytes_.copy(static_cast<char*>(buffer), n, at_);
        at_ += n;
        return static_cast<long>(n);
    }
    void rewind() { at_ = 0; }

private:
    std::string bytes_;
    std::size_t chunk_;
    bool fail_at_end_;
    std::size_t at_ = 0;
};

// Collects what is written; refuses every write once fail is set.
class MemorySink : public text::ByteSink {
public:
    bool write_all(const void* buffer, std::size_t size) override {
        if (fail) return false;
        bytes.append(static_cast<const char*>(buffer), size);
        return true;
    }
    std::string bytes;
    bool fail = false;
};

}  // namespace test_streams
