#include "korven/record.h"

#include <algorithm>

#include "common/dos_names.h"
#include "common/frame.h"
#include "common/pending_file.h"
#include "common/unpacker.h"
#include "platform/host.h"

namespace korven {

using frame::entry_exists;

namespace {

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
    // A record renamed into place has replaced the one before it: when the
    // directory then cannot be synced, it stays, for it names every change.
    if (!file.put_in_place(record_name, frame::PendingFile::Unsynced::keep))
        return failed({frame::path_and_reason(dir_prefix + std::string(record_name))});
    return true;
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
    host::list_directory(dir_prefix,
                         [&](std::string_view entry, bool regular) { entries.emplace_back(entry, regular); });
    auto there = [&](const std::string& name) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == name; });
    };
    auto answers = [](const std::string& entry, const std::string& name) { return frame::same_dos_name(entry, name); };
    std::vector<std::string> files;
    for (const auto& item : entries) {
        if (!item.second) continue;
        const std::string& entry = item.first;  // not a binding: clang 14 cannot capture one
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
