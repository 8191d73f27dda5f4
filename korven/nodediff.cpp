#include "korven/nodediff.h"

#include <array>

#include "common/frame/frame.h"
#include "common/text/decimal.h"
#include "common/crc/crc.h"

namespace korven {

std::optional<int> published_count(std::string_view text) {
    // Five digits hold the largest count; more are no published count.
    const auto value = text.size() <= 5 ? text::whole_number(text) : std::nullopt;
    if (!value || *value < 1 || *value > 32767) return std::nullopt;
    return static_cast<int>(*value);
}

namespace {

// A line as a message shows it: in quotes, cut after 40 characters.
std::string quoted(std::string_view text) {
    constexpr std::size_t most = 40;
    return "\"" + frame::printable(text.substr(0, most)) + (text.size() > most ? "...\"" : "\"");
}

// "1 line", "2 lines".
std::string lines_text(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); }

struct Application {
    host::Host& host;
    text::TextReader& nodediff;
    text::TextReader& old_nodelist;
    text::TextWriter& new_nodelist;
    frame::Spinner& spinner;
    const DiffNames& names;
    CheckedSource& nodediff_bytes;

    std::uint64_t diff_lines = 1;  // read so far, the first line among them
    std::uint64_t old_lines = 0;   // taken so far by "C" and "D"
    bool last_line_ended = true;   // the nodediff's last line read had its line end

    // Ends the run for a nodediff that is not whole: a nodediff is applied
    // whole or not at all.
    [[noreturn]] void refuse(const std::string& why) {
        frame::fail("\n" + names.nodediff + " not applied!\n",
                    {frame::shown_path(names.diff_path) + ": " + why,
                     "a nodediff still arriving is whole once it has come: run korven again then"});
    }

    // The lines a take took: fewer than it was asked for where the file
    // ended first, or a read of it failed.
    struct Taken {
        std::uint64_t lines = 0;
        bool read_failed = false;
    };

    // Takes up to count lines of the reader, in runs where it can, one by
    // one where it must; writes them, one spinner step each, unless
    // dropping.
    Taken take(text::TextReader& reader, std::uint64_t count, bool write) {
        static const std::array<bool, 256> no_stop{};
        const bool diff = &reader == &nodediff;
        text::Line line;
        std::uint64_t left = count;
        while (left > 0) {
            std::uint64_t passed = reader.pass_lines(no_stop, left, write ? &new_nodelist : nullptr);
            if (write) spinner.advance(host, passed, spin_period, frame::Order::forwards);
            if (diff && passed > 0) last_line_ended = true;  // passed lines are whole
            left -= passed;
            if (left == 0) break;
            if (!reader.read_line(line)) {
                if (reader.failed()) return {count - left, true};
                break;
            }
            if (diff) last_line_ended = line.has_end;
            if (write) {
                spinner.spin(host, spin_period, frame::Order::forwards);
                new_nodelist.write_line(line);
            }
            --left;
        }
        return {count - left};
    }

    Broken run() {
        text::Line command;
        while (nodediff.read_line(command)) {
            const std::string line_number = std::to_string(++diff_lines);
            last_line_ended = command.has_end;
            char letter = command.first();
            // "charachter" is the message as operators' scripts know it: keep the spelling.
            if (letter != 'A' && letter != 'C' && letter != 'D')
                frame::fail(std::string("\nunexpected charachter ") + letter + "\n");
            // A shorter piece without its line end is the last of the text.
            if (!command.has_end && command.text.size() < text::line_capacity) {
                if (!check_text_end()) return Broken::nodediff;
                refuse("it ends within its line " + line_number + ", " + quoted(command.text) +
                       ", before the line's end: it is cut short");
            }
            auto count = published_count(command.text.substr(1));
            if (!count)
                refuse("its line " + line_number + ", " + quoted(command.text) +
                       ", is no command: A, C or D and a count of 1 to 32767, with nothing between or after them");
            const std::string what = std::string(1, letter) + std::to_string(*count) + " in its line " + line_number;
            const auto wanted = static_cast<std::uint64_t>(*count);
            if (letter == 'A') {
                const Taken added = take(nodediff, wanted, true);
                if (added.read_failed) return Broken::nodediff;
                diff_lines += added.lines;
                if (added.lines < wanted)
                    refuse(what + " adds " + lines_text(wanted) + ", but the nodediff ends after " +
                           std::to_string(added.lines) + " of them");
            } else {
                const Taken taken = take(old_nodelist, wanted, letter == 'C');
                if (taken.read_failed) return Broken::old_nodelist;
                old_lines += taken.lines;
                if (taken.lines < wanted)
                    refuse(what + " goes past the end of " + names.old_nodelist + ", which holds " +
                           lines_text(old_lines));
            }
            if (new_nodelist.failed()) return Broken::new_nodelist;
        }
        if (nodediff.failed()) return Broken::nodediff;
        return check_whole();
    }

    // What the commands leave of the old nodelist: the lines that no
    // command reached, counted to its end, or as far as it could be read.
    std::uint64_t lines_left() {
        static const std::array<bool, 256> no_stop{};
        std::uint64_t left = 0;
        text::Line line;
        for (;;) {
            left += old_nodelist.pass_lines(no_stop, UINT64_MAX, nullptr);
            if (!old_nodelist.read_line(line)) break;
            ++left;
        }
        return left;
    }

    // Where the text ended at a 0x1A, nothing may follow it: a 0x1A inside
    // a nodediff cuts off what comes after it. False when the nodediff
    // could not be read to tell.
    bool check_text_end() {
        const int after = nodediff_bytes.bytes_after_end(nodediff.consumed());
        if (after < 0) return false;
        if (after > 0)
            refuse("a 0x1A after its first " + std::to_string(nodediff.consumed()) +
                   " bytes ends its text, and more follow it");
        return true;
    }

    Broken check_whole() {
        if (!check_text_end()) return Broken::nodediff;
        if (!last_line_ended)
            refuse("it ends within its line " + std::to_string(diff_lines) +
                   ", before the line's end: it is cut short");
        const std::uint64_t left = lines_left();
        if (old_nodelist.failed()) return Broken::old_nodelist;
        if (left > 0)
            refuse("its commands copy or delete " + std::to_string(old_lines) + " of the " +
                   lines_text(old_lines + left) + " of " + names.old_nodelist + ", and a nodediff takes every one");
        return Broken::nothing;
    }
};

}  // namespace

void check_new_crc(const CheckedSource& old_nodelist, const CheckedSink& new_nodelist, const DiffNames& names) {
    // A list that checks is never replaced by one that does not; a network
    // whose lists never check is not held up by it.
    const crc::ListCrc& old_crc = old_nodelist.crc();
    const crc::ListCrc& new_crc = new_nodelist.crc();
    if (!old_crc.checks() || new_crc.checks()) return;
    const std::string named = crc::names_crc(new_crc.first_line())
                                  ? "its first line names the CRC " + crc::crc_text(new_crc.named()) +
                                        ", its data gives " + crc::crc_text(new_crc.computed())
                                  : "its first line names no CRC";
    frame::fail("\n" + names.nodediff + " not applied!\n",
                {names.new_nodelist + " as it gives it would fail teblon: " + named,
                 names.old_nodelist + " passes teblon, and korven keeps it rather than put a damaged list in its place",
                 "fetch " + names.nodediff + " again; if the network published " + names.new_nodelist + " so, delete " +
                     names.nodediff + " and start again from the next full nodelist"});
}

Broken apply_commands(host::Host& host, text::TextReader& nodediff, text::TextReader& old_nodelist,
                      text::TextWriter& new_nodelist, frame::Spinner& spinner, const DiffNames& names,
                      CheckedSource& nodediff_bytes) {
    return Application{host, nodediff, old_nodelist, new_nodelist, spinner, names, nodediff_bytes}.run();
}

}  // namespace korven
