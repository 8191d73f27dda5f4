/*
 * Turns the text of korven's record into a Record and finds that record in a directory.
 * load_record first looks for the entry by its exact name, then reads the whole file and hands the
 * text to parse_record, which goes line by line and gives up at the first line it does not know.
 * The caller's Record is written only once the whole text has parsed.
 */
#include "common/change_record.h"

#include "platform/host.h"

namespace frame {

namespace {

// An aside line's value, "<hidden> <own>": the hidden name is the own one
// behind the prefix, so a name with blanks splits where that holds.
std::optional<std::pair<std::string, std::string>> parse_aside(const std::string& value) {
    const std::size_t prefix = aside_prefix.size();
    // With a name of n characters the value is prefix + n + 1 + n long, so what is left after the
    // prefix and one blank must be even. The size test comes first because the subtraction is
    // unsigned.
    if (value.size() > prefix && (value.size() - prefix - 1) % 2 == 0) {
        // For ".korven.old.A B A B" the prefix is 12 and the size 19, so at is 12 + 6 / 2 = 15,
        // the blank between the two names; the first blank, at 13, would cut "A B" in half.
        std::size_t at = prefix + (value.size() - prefix - 1) / 2;
        if (value[at] == ' ' && value.compare(0, prefix, aside_prefix) == 0 &&
            value.compare(prefix, at - prefix, value, at + 1) == 0)
            return std::pair{value.substr(0, at), value.substr(at + 1)};
    }
    auto space = value.find(' ');
    if (space == std::string::npos) return std::nullopt;
    return std::pair{value.substr(0, space), value.substr(space + 1)};
}

}  // namespace

std::optional<Record> parse_record(std::string_view text) {
    Record record;
    bool first = true;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // every line is whole
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        auto blank = line.find(' ');
        std::string_view key = line.substr(0, blank);
        // A key without a blank has an empty value; npos + 1 wraps to 0, so without the test the
        // value would be the whole line.
        std::string value(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
        if (first) {
            if (key != "undo" && key != "commit") return std::nullopt;
            record.committed = key == "commit";
            first = false;
        } else if (key == "unpacking") {
            record.unpacking = true;
        } else if (key == "member") {
            record.members.push_back(value);
        } else if (key == "before") {
            // An older korven's: the names set aside tell what the unpacker added.
        } else if (key == "added") {
            record.added.push_back(value);
        } else if (key == "aside") {
            auto aside = parse_aside(value);
            if (!aside) return std::nullopt;
            record.set_aside.push_back(*aside);
        } else if (key == "new") {
            record.new_nodelist = value;
        } else if (key == "used") {
            record.used.push_back(value);
        } else {
            return std::nullopt;
        }
    }
    // Still set only when the text was empty, and that is no record.
    if (first) return std::nullopt;
    return record;
}

Found load_record(const std::string& dir_prefix, Record& record) {
    if (!entry_exists(dir_prefix, record_name)) return Found::none;
    auto file = host::open_for_reading(dir_prefix + std::string(record_name));
    if (!file) return Found::unreadable;
    std::string text;
    char buffer[4096];
    for (long n; (n = file->read(buffer, sizeof buffer)) != 0;) {
        if (n < 0) return Found::unreadable;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    auto parsed = parse_record(text);
    if (!parsed) return Found::unreadable;
    // Assigned last, so a failure above leaves the caller's record as it was.
    record = *parsed;
    return Found::record;
}

bool entry_exists(const std::string& dir_prefix, std::string_view name) {
    bool found = false;
    host::list_directory(dir_prefix, [&](std::string_view entry, bool) { found = found || entry == name; });
    return found;
}

}  // namespace frame
