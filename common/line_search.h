// The first line of a text that a test accepts, looked for in parts of the
// text at once, one thread each: the same line, and the same count of lines
// before it, as a TextReader reading from the same offset on finds. Each
// part but the first begins right after a line end, where a line begins
// whatever came before; the part before ends there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/text_stream.h"

namespace frame {

struct LineFound {
    bool found = false;
    std::uint64_t offset = 0;        // where the line found begins
    std::uint64_t lines_before = 0;  // the lines from the offset searched from to it, or to the text's end
    bool failed = false;             // a read error came first
    std::string failure_reason;
};

struct LineSearch {
    std::uint64_t begin = 0;  // where a line begins
    std::uint64_t end = 0;    // the source's size, as far as the parts go apart
    // Only a line whose first character is marked can be accepted; accept
    // is called from several threads at once.
    const std::array<bool, 256>* may_accept = nullptr;
    std::function<bool(const Line&)> accept;
    unsigned parts = 1;
    std::string (*reason_of_failure)() = nullptr;  // called in the thread whose read failed
};

LineFound find_line(PositionalSource& source, const LineSearch& search);

}  // namespace frame
