#include "common/line_search.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace frame {
namespace {

// The bytes [begin, end) of a positional source, read in order.
class PartSource : public ByteSource {
public:
    PartSource(PositionalSource& source, std::uint64_t begin, std::uint64_t end)
        : source_(source), at_(begin), end_(end) {}
    long read(void* buffer, std::size_t size) override {
        if (at_ >= end_) return 0;
        const long n =
            source_.read_at(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - at_)), at_);
        if (n > 0) at_ += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    PositionalSource& source_;
    std::uint64_t at_, end_;
};

std::string reason_of_failure(const LineSearch& search) {
    return search.reason_of_failure ? search.reason_of_failure() : std::string();
}

struct Part {
    std::uint64_t begin = 0, end = 0;
    std::uint64_t lines = 0;  // before the line found, or all of the part's
    std::optional<std::uint64_t> found;
    bool ended_early = false;  // a 0x1A, or the source shorter than its size said
    bool failed = false;
    std::string failure_reason;
};

void search_part(PositionalSource& source, const LineSearch& search, Part& part) {
    PartSource bytes(source, part.begin, part.end);
    TextReader reader(bytes);
    Line line;
    for (;;) {
        part.lines += reader.pass_lines(*search.may_accept, UINT64_MAX, nullptr);
        const std::uint64_t at = part.begin + reader.consumed();
        if (!reader.read_line(line)) break;
        if (search.accept(line)) {
            part.found = at;
            return;
        }
        ++part.lines;
    }
    if (reader.failed()) {
        part.failed = true;
        part.failure_reason = reason_of_failure(search);
    } else {
        part.ended_early = part.begin + reader.consumed() < part.end;
    }
}

// Where the first line after offset begins: right after the first LF at or
// after it. Nothing when the text has no LF there before its end or its
// 0x1A; false when the bytes could not be read.
bool line_start_after(PositionalSource& source, std::uint64_t offset, std::uint64_t end,
                      std::optional<std::uint64_t>& start) {
    char bytes[4096];
    start.reset();
    while (offset < end) {
        const long n = source.read_at(
            bytes, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, end - offset)), offset);
        if (n < 0) return false;
        if (n == 0) return true;
        const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(n)));
        const auto* eof = static_cast<const char*>(std::memchr(bytes, 0x1A, static_cast<std::size_t>(n)));
        if (eof && (!lf || eof < lf)) return true;
        if (lf) {
            start = offset + static_cast<std::uint64_t>(lf - bytes) + 1;
            return true;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

LineFound find_line(PositionalSource& source, const LineSearch& search) {
    // The parts' bounds: evenly apart, each moved on to a line's start.
    std::vector<Part> parts(1);
    parts[0].begin = search.begin;
    const std::uint64_t size = search.end > search.begin ? search.end - search.begin : 0;
    for (unsigned k = 1; k < std::max(search.parts, 1u); ++k) {
        std::optional<std::uint64_t> start;
        if (!line_start_after(source, search.begin + size / search.parts * k, search.end, start)) {
            LineFound failed;
            failed.failed = true;
            failed.failure_reason = reason_of_failure(search);
            return failed;
        }
        if (!start || *start >= search.end) break;
        if (*start > parts.back().begin) {
            parts.back().end = *start;
            parts.emplace_back().begin = *start;
        }
    }
    // The last part reads on to the end of the text, as a reader in order
    // does, whatever the size said.
    parts.back().end = UINT64_MAX;

    std::vector<std::thread> threads;
    std::size_t started = 1;
    for (; started < parts.size(); ++started) {
        try {
            threads.emplace_back(search_part, std::ref(source), std::cref(search), std::ref(parts[started]));
        } catch (const std::system_error&) {
            break;  // the parts no thread took this one searches after its own
        }
    }
    search_part(source, search, parts[0]);
    for (std::size_t k = started; k < parts.size(); ++k) search_part(source, search, parts[k]);
    for (auto& thread : threads) thread.join();

    LineFound result;
    for (const Part& part : parts) {
        if (part.failed) {
            result.failed = true;
            result.failure_reason = part.failure_reason;
            return result;
        }
        result.lines_before += part.lines;
        if (part.found) {
            result.found = true;
            result.offset = *part.found;
            return result;
        }
        if (part.ended_early) return result;
    }
    return result;
}

}  // namespace frame
