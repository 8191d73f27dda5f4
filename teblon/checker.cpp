#include "teblon/checker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/program_texts.h"
#include "common/text_stream.h"
#include "teblon/crc.h"

namespace teblon {

namespace {

const frame::ProgramTexts& texts = frame::teblon_texts;

constexpr std::size_t block_size = 256 * 1024;
// Enough for the first line; the rest is read window by window.
constexpr std::size_t head_size = 4096;
static_assert(head_size > frame::line_capacity);

[[noreturn]] void fail_not_read(const Checker& run, const std::string& reason = host::last_failure_reason()) {
    frame::fail(frame::not_read(run.newest.nodelist_name), {host::full_path(run.nodelist_path) + ": " + reason});
}

// Reads more of the nodelist into the block, up to want bytes, keeping the
// bytes not yet looked at; stops the data at the first 0x1A.
void fill_block(Checker& run, std::size_t want = block_size) {
    std::memmove(run.block.get(), run.block.get() + run.block_begin, run.block_used - run.block_begin);
    run.block_used -= run.block_begin;
    run.block_begin = 0;
    while (!run.at_end && run.block_used < want) {
        long n = run.nodelist->read(run.block.get() + run.block_used, want - run.block_used);
        if (n < 0) fail_not_read(run);
        if (n == 0) {
            run.at_end = true;
            break;
        }
        run.block_used += static_cast<std::size_t>(n);
        run.file_offset += static_cast<std::uint64_t>(n);
        if (run.block_used > frame::line_capacity) break;
    }
}

// A CRC as the first line carries it: five digits.
std::string crc_text(std::uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(crc));
    return text;
}

}  // namespace

const frame::ProgramTexts& program_texts() { return texts; }

void check_arguments(int argc, char** argv) {
    frame::answer_help_or_version(texts, argc, argv);
    if (argc != 1) frame::show_usage(texts);
}

void show_nodelist_name(const Checker& run) { frame::say("\n" + run.newest.nodelist_name + "\n"); }

void open_crc_input(Checker& run) {
    const std::string& name = run.newest.nodelist_name;
    run.nodelist_path = frame::input_path(run.work_area, name, frame::not_found(name));
    run.nodelist = host::open_for_reading(run.nodelist_path);
    if (!run.nodelist) frame::fail_nodelist_not_opened(run.work_area, run.newest, run.nodelist_path);
    run.block.reset(new unsigned char[block_size]);
}

void read_expected_crc(Checker& run) {
    fill_block(run, head_size);
    const char* start = reinterpret_cast<const char*>(run.block.get());
    std::size_t reach = std::min(run.block_used, frame::line_capacity);
    const void* lf = std::memchr(start, '\n', reach);
    std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : reach;
    run.expected_crc = expected_crc(std::string_view(start, length));
    run.first_line_ends_in_lf_alone = lf && (length < 2 || start[length - 2] != '\r');
    run.block_begin = length;
}

namespace {

// Moves the spinner over size bytes of CRC data: one glyph per 10000 bytes,
// the counter set back at 40000.
void advance_glyphs(Checker& run, std::size_t size) {
    while (size > 0) {
        std::size_t to_glyph = glyph_period - run.spinner.counter() % glyph_period;
        std::size_t n = std::min(size, to_glyph);
        size -= n;
        if (n < to_glyph) {
            run.spinner.set_counter(static_cast<std::uint16_t>(run.spinner.counter() + n));
        } else {
            run.spinner.set_counter(static_cast<std::uint16_t>(run.spinner.counter() + n - 1));
            run.spinner.spin(glyph_period, frame::Order::forwards);
            if (run.spinner.counter() == counter_reset) run.spinner.set_counter(0);
        }
    }
}

// Hands fold the data up to a 0x1A, if there is one, piece by piece, so that
// the CRC finds in the cache what the search for the 0x1A has just read: one
// trip through memory instead of two. True when a 0x1A ended the data.
template <class Fold>
bool fold_pieces(const unsigned char* data, std::size_t size, Fold fold) {
    constexpr std::size_t piece = 32 * 1024;
    while (size > 0) {
        std::size_t n = std::min(size, piece);
        const void* end_mark = std::memchr(data, 0x1A, n);
        std::size_t length =
            end_mark ? static_cast<std::size_t>(static_cast<const unsigned char*>(end_mark) - data) : n;
        fold(data, length);
        if (end_mark) return true;
        data += n;
        size -= n;
    }
    return false;
}

// Folds CRC data into the register, with the glyphs a byte-at-a-time loop
// would write.
void fold_crc_data(Checker& run, const unsigned char* data, std::size_t size) {
    run.crc = crc16(run.crc, data, size);
    advance_glyphs(run, size);
}

// Folds the data up to a 0x1A, if there is one; true when it ended there.
bool fold_to_end_mark(Checker& run, const unsigned char* data, std::size_t size) {
    return fold_pieces(data, size, [&](const unsigned char* d, std::size_t n) { fold_crc_data(run, d, n); });
}

// A part of the file that a thread of its own folds, from a register of 0.
struct Part {
    std::uint64_t begin = 0, end = 0;
    std::uint16_t crc = 0;
    std::uint64_t size = 0;  // bytes folded
    bool end_mark = false;   // a 0x1A ended the data in this part
    bool read = false;       // read to its end or to its 0x1A
    std::string reason;      // why not, as the thread that read it saw it
};

void fold_part(host::File& file, Part& part) {
    bool ok = host::read_windows(file, part.begin, [&](const unsigned char* data, std::size_t size) {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, part.end - part.begin - part.size));
        part.end_mark = fold_pieces(data, size, [&](const unsigned char* d, std::size_t n) {
            part.crc = crc16(part.crc, d, n);
            part.size += n;
        });
        return !part.end_mark && part.begin + part.size < part.end;
    });
    // A file that has shrunk meanwhile ends early: that is not read either.
    part.read = ok && (part.end_mark || part.begin + part.size == part.end);
    if (!part.read) part.reason = ok ? std::strerror(EIO) : host::last_failure_reason();
}

// Parts for threads of their own: a large rest is read faster by several
// cores at once, each reading and folding its own part, than by one. The
// parts but the first begin on multiples of 4 MiB.
std::vector<Part> plan_parts(std::uint64_t begin, std::uint64_t end) {
    constexpr std::uint64_t part_grid = 4u << 20;
    constexpr std::uint64_t worth_a_thread = 16u << 20;
    const std::uint64_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::uint64_t count = std::clamp<std::uint64_t>((end - begin) / worth_a_thread, 1, threads);
    std::vector<Part> parts(static_cast<std::size_t>(count));
    std::uint64_t share = ((end - begin) / count + part_grid - 1) / part_grid * part_grid;
    std::uint64_t at = begin;
    for (auto& part : parts) {
        part.begin = at;
        part.end = std::max(at, std::min(end, (at + share) / part_grid * part_grid));
        at = part.end;
    }
    parts.back().end = end;
    return parts;
}

// Folds the parts, each but the first in a thread of its own, then joins
// their registers and moves the spinner over each in turn.
void fold_parts(Checker& run, std::vector<Part>& parts) {
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        try {
            workers.emplace_back(fold_part, std::ref(*run.nodelist), std::ref(parts[i]));
        } catch (const std::system_error&) {
            parts[i].end = parts.back().end;  // no more threads: this one takes the rest
            parts.resize(i + 1);
            fold_part(*run.nodelist, parts[i]);
            break;
        }
    }
    fold_part(*run.nodelist, parts[0]);
    for (auto& worker : workers) worker.join();
    for (const Part& part : parts) {
        if (!part.read) fail_not_read(run, part.reason);
        run.crc = crc16_combine(run.crc, part.crc, part.size);
        advance_glyphs(run, static_cast<std::size_t>(part.size));
        if (part.end_mark) return;
    }
}

}  // namespace

void compute_crc(Checker& run) {
    // The rest window by window, a large rest in parts at once; block by
    // block where the host cannot tell the file's size.
    for (;;) {
        if (fold_to_end_mark(run, run.block.get() + run.block_begin, run.block_used - run.block_begin)) return;
        run.block_begin = run.block_used;
        if (run.at_end) return;
        if (run.nodelist->size() > run.file_offset) break;
        fill_block(run);
    }
    std::vector<Part> parts = plan_parts(run.file_offset, run.nodelist->size());
    if (parts.size() > 1) return fold_parts(run, parts);
    bool read = host::read_windows(*run.nodelist, run.file_offset, [&](const unsigned char* data, std::size_t size) {
        return !fold_to_end_mark(run, data, size);
    });
    if (!read) fail_not_read(run);
}

int verdict(const Checker& run) {
    if (run.crc == run.expected_crc) {
        frame::say("\bok\n");
        return 0;
    }
    frame::Details details{"the first line names the CRC " + crc_text(run.expected_crc) + ", the data gives " +
                           crc_text(run.crc)};
    if (run.first_line_ends_in_lf_alone)
        details.push_back(
            "its lines end in LF alone: converted from DOS text, it no longer matches; "
            "take the nodelist as distributed, with CR LF");
    frame::say("\bFAILED CHECK!\n" + frame::detail_lines(details));
    return 255;
}

}  // namespace teblon
