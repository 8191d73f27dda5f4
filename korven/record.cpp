#include "korven/record.h"

#include <algorithm>

#include "common/dos_names.h"
#include "common/frame.h"
#include "common/pending_file.h"
#include "common/unpacker.h"
#include "platform/host.h"

namespace korven {

namespace {

bool entry_exists(const std::string& dir_prefix, std::string_view name) {
    bool found = false;
    host::list_directory(dir_prefix, [&](std::string_view entry, bool) { found = found || entry == name; });
    return found;
}

// Removes a file; true when it is gone, also when it was not there.
bool remove_if_there(const std::string& dir_prefix, const std::string& name) {
    return host::remove_file(dir_prefix + name) || !entry_exists(dir_prefix, name);
}

// Removes the file of exactly this name; "" when it is gone, else its "not
// deleted!" with the path and the reason, taken before the look that tells
// whether it is still there. Where one file answers to a name whatever its
// case, the nodediff.074 that an undo brought back is not the NODEDIFF.074
// the unpacker added, and must stay.
std::string remove_or_report(const std::string& dir_prefix, const std::string& name) {
    if (!entry_exists(dir_prefix, name) || host::remove_file(dir_prefix + name)) return "";
    std::string details = frame::detail_lines(frame::reason_details(dir_prefix + name));
    return entry_exists(dir_prefix, name) ? frame::not_deleted(name) + details : "";
}

std::vector<std::string> added_by_unpacker(const std::string& dir_prefix, const Record& record) {
    return record.unpacking ? unpacker_files(dir_prefix, record) : record.added;
}

// An aside line's value, "<hidden> <own>": the hidden name is the own one
// behind the prefix, so a name with blanks splits where that holds.
std::optional<std::pair<std::string, std::string>> parse_aside(const std::string& value) {
    const std::size_t prefix = aside_prefix.size();
    if (value.size() > prefix && (value.size() - prefix - 1) % 2 == 0) {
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

std::string record_text(const Record& record) {
    std::string text = record.committed ? "commit\n" : "undo\n";
    if (record.unpacking) text += "unpacking\n";
    for (const auto& name : record.members) text += "member " + name + "\n";
    for (const auto& name : record.added) text += "added " + name + "\n";
    for (const auto& [hidden, own] : record.set_aside) text += "aside " + hidden + " " + own + "\n";
    if (!record.new_nodelist.empty()) text += "new " + record.new_nodelist + "\n";
    for (const auto& name : record.used) text += "used " + name + "\n";
    return text;
}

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
    if (first) return std::nullopt;
    return record;
}

bool save_record(const std::string& dir_prefix, const Record& record, frame::Details* why) {
    frame::PendingFile file(dir_prefix, record_pending_name);
    auto failed = [&](frame::Details details) {
        if (why) *why = frame::with_hint(std::move(details));
        return false;
    };
    if (!file.is_open())
        return failed({file.why_not_open(), "the record of the run's changes is written there first, then renamed"});
    std::string text = record_text(record);
    if (!file.file().write_all(text.data(), text.size()) || !file.finish())
        return failed({frame::path_and_reason(file.path())});
    if (!file.put_in_place(record_name))
        return failed({frame::path_and_reason(dir_prefix + std::string(record_name))});
    return true;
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
    record = *parsed;
    return Found::record;
}

bool remove_record(const std::string& dir_prefix) {
    return remove_if_there(dir_prefix, std::string(record_name)) && host::sync_directory(dir_prefix);
}

std::string delete_record(const std::string& dir_prefix) {
    std::string message = remove_or_report(dir_prefix, std::string(record_name));
    if (message.empty() && !host::sync_directory(dir_prefix))
        message = frame::not_deleted(record_name) +
                  frame::detail_lines(frame::with_hint(
                      {frame::path_and_reason(dir_prefix), "the record's removal is not yet safe on disk"}));
    return message;
}

frame::Details aside_details(const std::string& dir_prefix, const std::string& hidden, const std::string& own,
                             bool bringing_back) {
    if (bringing_back)
        return frame::with_hint(
            {frame::path_and_reason(dir_prefix + hidden), "it was set aside there and was to come back as " + own});
    return frame::with_hint(
        {frame::path_and_reason(dir_prefix + own), "it was to be set aside as " + hidden + " until the run ends"});
}

std::vector<std::string> unpacker_files(const std::string& dir_prefix, const Record& record) {
    std::vector<std::pair<std::string, bool>> entries;  // name, whether a regular file
    host::list_directory(dir_prefix, [&](std::string_view entry, bool regular) { entries.emplace_back(entry, regular); });
    auto there = [&](const std::string& name) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == name; });
    };
    auto answers = [](const std::string& entry, const std::string& name) { return frame::same_dos_name(entry, name); };
    std::vector<std::string> files;
    for (const auto& [entry, regular] : entries) {
        if (!regular) continue;
        bool named = std::any_of(record.members.begin(), record.members.end(),
                                 [&](const auto& name) { return answers(entry, name); });
        bool laid_there = false;
        for (const auto& [hidden, own] : record.set_aside) {
            named = named || answers(entry, own);
            laid_there = laid_there || (own == entry && !there(hidden));
        }
        if (named && !laid_there) files.push_back(entry);
    }
    return files;
}

std::string roll_back(const std::string& dir_prefix, const Record& record) {
    std::string messages;
    messages += remove_or_report(dir_prefix, std::string(temporary_name));
    // A killed unpacker's half-written member; korven's next run starts only
    // once that unpacker has ended.
    if (record.unpacking) messages += remove_or_report(dir_prefix, std::string(unpack::member_temporary_name));
    for (const auto& name : added_by_unpacker(dir_prefix, record)) messages += remove_or_report(dir_prefix, name);
    // What was set aside comes back only once nothing the unpacker added is
    // left: where the file system holds one file per name whatever its case,
    // bringing nodediff.074 back would replace a NODEDIFF.074 that could not
    // be removed, and the next run would then remove the good one. The
    // record stays, and the next run finishes the undo.
    if (!messages.empty()) return messages;
    for (const auto& [hidden, own] : record.set_aside)
        if (entry_exists(dir_prefix, hidden) && !host::rename_file(dir_prefix + hidden, dir_prefix + own))
            messages +=
                "\n" + own + " not restored!\n" + frame::detail_lines(aside_details(dir_prefix, hidden, own, true));
    host::sync_directory(dir_prefix);  // the old state is whole either way
    return messages;
}

std::string delete_used_files(const std::string& dir_prefix, const Record& record) {
    std::string messages;
    for (const auto& name : record.used) messages += remove_or_report(dir_prefix, name);
    host::sync_directory(dir_prefix);  // the new state is whole either way
    return messages;
}

std::string finish_record(const std::string& dir_prefix, const Record& record) {
    std::string messages;
    bool forwards = record.committed;
    if (forwards && entry_exists(dir_prefix, temporary_name)) {
        const std::string temporary_path = dir_prefix + std::string(temporary_name);
        if (!host::rename_file(temporary_path, dir_prefix + record.new_nodelist))
            return frame::not_written(record.new_nodelist) +
                   frame::detail_lines(frame::with_hint({frame::path_and_reason(dir_prefix + record.new_nodelist),
                                                         "it lies complete as " + host::full_path(temporary_path) +
                                                             ": the next run of korven puts it in place"}));
        if (!host::sync_directory(dir_prefix))
            return frame::not_written(record.new_nodelist) +
                   frame::detail_lines(frame::with_hint({frame::path_and_reason(dir_prefix)}));
    } else if (forwards && !entry_exists(dir_prefix, record.new_nodelist)) {
        forwards = false;  // the commit was being taken back: the old state is whole
    }
    messages = forwards ? delete_used_files(dir_prefix, record) : roll_back(dir_prefix, record);
    // Failed deletions stay reported, not retried: the new list is in place.
    if (forwards || messages.empty()) messages += delete_record(dir_prefix);
    return messages;
}

}  // namespace korven
