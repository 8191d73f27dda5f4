#include "korven/nodediff.h"

#include <array>
#include <limits>

#include "common/frame/frame.h"
#include "common/text/signed_number.h"

namespace korven {

std::optional<std::int64_t> parse_count(std::string_view text) {
    auto [negative, digits] = text::split_signed_number(text);
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    for (char c : digits) {
        int digit = c - '0';
        // A count of 0 or less does nothing whatever its size: a negative
        // one that no integer holds is still a count that does nothing.
        if (value > (limit - digit) / 10) return negative ? std::optional<std::int64_t>(-limit) : std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

namespace {

struct Application {
    text::TextReader& nodediff;
    text::TextReader& old_nodelist;
    text::TextWriter& new_nodelist;
    frame::Spinner& spinner;
    const DiffNames& names;

    // The next line of a file that a command's count says is there.
    void read_counted(text::TextReader& reader, const std::string& name, text::Line& line) {
        if (reader.read_line(line)) return;
        if (reader.failed()) fail_not_read(reader);
        frame::fail("\n" + name + " too short!\n");
    }

    static host::Status failure_of(const host::Status* failure) { return failure ? *failure : host::Status(); }

    [[noreturn]] void fail_not_read(const text::TextReader& reader) {
        bool diff = &reader == &nodediff;
        frame::fail(frame::not_read(diff ? names.nodediff : names.old_nodelist),
                    {frame::path_and_reason(diff ? names.diff_path : names.old_path,
                                            failure_of(diff ? names.diff_failure : names.old_failure))});
    }

    void check_written() {
        if (new_nodelist.failed())
            frame::fail(frame::not_written(names.new_nodelist),
                        frame::reason_details(names.new_path, failure_of(names.new_failure)));
    }

    // Takes count lines of the reader, in runs where it can, one by one
    // where it must; writes them, one spinner step each, unless dropping.
    void take(text::TextReader& reader, const std::string& name, std::int64_t count, bool write) {
        static const std::array<bool, 256> no_stop{};
        text::Line line;
        for (std::uint64_t left = count > 0 ? static_cast<std::uint64_t>(count) : 0; left > 0;) {
            std::uint64_t passed = reader.pass_lines(no_stop, left, write ? &new_nodelist : nullptr);
            if (write) spinner.advance(passed, spin_period, frame::Order::forwards);
            left -= passed;
            if (left == 0) break;
            read_counted(reader, name, line);
            if (write) {
                spinner.spin(spin_period, frame::Order::forwards);
                new_nodelist.write_line(line);
            }
            --left;
        }
    }

    void run() {
        text::Line command;
        while (nodediff.read_line(command)) {
            char letter = command.first();
            // "charachter" is the message as operators' scripts know it: keep the spelling.
            if (letter != 'A' && letter != 'C' && letter != 'D')
                frame::fail(std::string("\nunexpected charachter ") + letter + "\n");
            auto count = parse_count(command.text.substr(1));
            if (!count) frame::fail("\n" + names.nodediff + " damaged!\n");
            if (letter == 'A') take(nodediff, names.nodediff, *count, true);
            if (letter == 'C') take(old_nodelist, names.old_nodelist, *count, true);
            if (letter == 'D') take(old_nodelist, names.old_nodelist, *count, false);
            check_written();
        }
        if (nodediff.failed()) fail_not_read(nodediff);
    }
};

}  // namespace

void apply_commands(text::TextReader& nodediff, text::TextReader& old_nodelist, text::TextWriter& new_nodelist,
                    frame::Spinner& spinner, const DiffNames& names) {
    Application{nodediff, old_nodelist, new_nodelist, spinner, names}.run();
}

}  // namespace korven
