#include "teblon/checker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/files/read_to_end.h"
#include "common/frame/program_texts.h"
#include "common/text/dos_text.h"
#include "common/crc/crc.h"

namespace teblon {

namespace {

const frame::ProgramTexts& texts = frame::teblon_texts;

constexpr std::size_t block_size = 256 * 1024;
// Enough for the first line; the rest is read window by window.
constexpr std::size_t head_size = 4096;
static_assert(head_size > text::line_capacity);

[[noreturn]] void fail_not_read(const Checker& run, const host::Status& failure) {
    frame::fail(frame::not_read(run.newest.nodelist_name), {frame::path_and_reason(run.nodelist_path, failure)});
}

// Reads more of the nodelist into the block, up to want bytes, keeping the
// bytes not yet looked at; stops the data at the first 0x1A.
void fill_block(Checker& run, std::size_t want = block_size) {
    std::memmove(run.block.get(), run.block.get() + run.block_begin, run.block_used - run.block_begin);
    run.block_used -= run.block_begin;
    run.block_begin = 0;
    while (!run.at_end && run.block_used < want) {
        auto n = run.nodelist->read(run.block.get() + run.block_used, want - run.block_used);
        if (!n) fail_not_read(run, n.status());
        if (*n == 0) {
            run.at_end = true;
            break;
        }
        run.block_used += *n;
        run.file_offset += *n;
        if (run.block_used > text::line_capacity) break;
    }
}

}  // namespace

const frame::ProgramTexts& program_texts() { return texts; }

void check_arguments(host::Host& host, int argc, char** argv) {
    frame::answer_help_or_version(host, texts, argc, argv);
    if (argc != 1) frame::show_usage(host, texts, false, argv[1]);
}

void show_nodelist_name(const Checker& run) {
    frame::say(run.work_area.host(), "\n" + run.newest.nodelist_name + "\n");
}

void open_crc_input(Checker& run) {
    run.nodelist = files::open_newest_nodelist(run.work_area, run.newest, run.nodelist_path);
    run.block.reset(new unsigned char[block_size]);
}

void read_expected_crc(Checker& run) {
    fill_block(run, head_size);
    const char* start = reinterpret_cast<const char*>(run.block.get());
    const text::RawLine first = text::first_raw_line(start, run.block_used);
    run.expected_crc = crc::expected_crc(std::string_view(start, first.length));
    run.names_crc = crc::names_crc(std::string_view(start, first.length));
    if (!run.names_crc)
        run.first_line.assign(start,
                              text::text_before_line_end(start, first.has_end ? first.length - 1 : first.length));
    run.first_line_ends_in_lf_alone = first.has_end && (first.length < 2 || start[first.length - 2] != '\r');
    run.block_begin = first.length;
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
            run.spinner.spin(run.work_area.host(), glyph_period, frame::Order::forwards);
            if (run.spinner.counter() == counter_reset) run.spinner.set_counter(0);
        }
    }
}

// Folds CRC data into the register, with the glyphs a byte-at-a-time loop
// would write.
void fold_crc_data(Checker& run, const unsigned char* data, std::size_t size) {
    run.crc = crc::crc16(run.crc, data, size);
    advance_glyphs(run, size);
}

// Folds the data up to a 0x1A, if there is one; true when a 0x1A ended it.
bool fold_to_end_mark(Checker& run, const unsigned char* data, std::size_t size) {
    return text::take_text_before_end(
        data, size, [&run](const unsigned char* text, std::size_t length) { fold_crc_data(run, text, length); });
}

}  // namespace

void compute_crc(Checker& run) {
    // The rest window by window; block by block while the file's size says
    // no more than was read (a file that reports no size, or one that grows).
    for (;;) {
        if (fold_to_end_mark(run, run.block.get() + run.block_begin, run.block_used - run.block_begin)) return;
        run.block_begin = run.block_used;
        if (run.at_end) return;
        auto size = run.nodelist->size();
        if (!size) fail_not_read(run, size.status());
        if (*size > run.file_offset) break;
        fill_block(run);
    }
    host::Status read = files::read_to_end(
        *run.nodelist, run.file_offset,
        [&](const unsigned char* data, std::size_t size) { return !fold_to_end_mark(run, data, size); });
    if (!read) fail_not_read(run, read);
}

int verdict(const Checker& run) {
    // A first line that names no CRC has nothing to check the data by: no
    // nodelist, whatever the data gives.
    if (!run.names_crc) {
        constexpr std::size_t most = 80;
        const std::string shown = run.first_line.empty() && run.file_offset == 0
                                      ? "the file is empty"
                                      : "it reads \"" + frame::printable(run.first_line.substr(0, most)) +
                                            (run.first_line.size() > most ? "...\"" : "\"");
        frame::say(run.work_area.host(),
                   "\bFAILED CHECK!\n" +
                       frame::detail_lines({"no CRC in the first line: " + shown,
                                            "a nodelist's first line ends in \": \" and the five digits of its CRC"}));
        return 255;
    }
    if (run.crc == run.expected_crc) {
        frame::say(run.work_area.host(), "\bok\n");
        return 0;
    }
    frame::Details details{"the first line names the CRC " + crc::crc_text(run.expected_crc) + ", the data gives " +
                           crc::crc_text(run.crc)};
    if (run.first_line_ends_in_lf_alone)
        details.push_back(
            "its lines end in LF alone: converted from DOS text, it no longer matches; "
            "take the nodelist as distributed, with CR LF");
    frame::say(run.work_area.host(), "\bFAILED CHECK!\n" + frame::detail_lines(details));
    return 255;
}

}  // namespace teblon
