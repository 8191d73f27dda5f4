// In-memory byte sources and sinks for the fuzz targets.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text_stream.h"

namespace fuzz {

// Source hands out a byte view in pieces of limited size, so that a reader meets data split at
// awkward places, and Sink gathers all that is written in a string. The view is not copied: its
// bytes must outlive the Source.
class Source : public frame::ByteSource {
public:
    // A chunk of 0 is raised to 1, since a read of 0 bytes means the end.
    Source(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(std::max<std::size_t>(chunk, 1)) {}
    long read(void* buffer, std::size_t size) override {
        // With 10 bytes, chunk 7 and a large buffer, the reads give 7, 3 and then 0.
        std::size_t n = std::min({size, chunk_, bytes_.size() - at_});
        if (n == 0) return 0;
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }
    void rewind() { at_ = 0; }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

class Sink : public frame::ByteSink {
public:
    bool write_all(const void* buffer, std::size_t size) override {
        bytes.append(static_cast<const char*>(buffer), size);
        return true;
    }
    std::string bytes;
};

}  // namespace fuzz
