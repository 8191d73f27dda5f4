#include "korven/record.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <unordered_set>

#include "common/names/dos_names.h"
#include "common/frame/frame.h"
#include "common/files/pending_file.h"
#include "common/files/read_to_end.h"

namespace korven {

using frame::fail;

namespace {

// Removes the file of exactly this name; nothing when it is gone, else
// what stays, with the path and the reason taken before the look that tells
// whether it is still there. Where one file answers to a name whatever its
// case, the nodediff.074 that an undo brought back is not the NODEDIFF.074
// the unpacker added, and must stay. A directory that cannot be listed
// leaves the file reported, with the listing's reason.
std::optional<Unfinished> remove_or_report(host::Host& fs, const std::string& dir_prefix, const std::string& name) {
    // Exactly this name, looked for first: on a file system of one file per
    // name, removing NODEDIFF.074 would remove nodediff.074.
    auto stays = [&](const std::string& path, const host::Status& failure) {
        return Unfinished{name, Unfinished::Act::deleted, failure, frame::reason_details(fs, path, failure)};
    };
    const host::Result<bool> present = files::has_entry(fs, dir_prefix, name);
    if (!present) return stays(dir_prefix, present.status());
    if (!*present) return std::nullopt;
    host::Status removed = fs.remove_file(dir_prefix + name);
    if (removed) return std::nullopt;
    const host::Result<bool> still = files::has_entry(fs, dir_prefix, name);
    if (!still) return stays(dir_prefix, still.status());
    if (*still) return stays(dir_prefix + name, removed);
    return std::nullopt;
}

void add(std::vector<Unfinished>& left, std::optional<Unfinished> unfinished) {
    if (unfinished) left.push_back(std::move(*unfinished));
}

// Removes a killed unpacker's half-written member. korven's next run starts
// only once that unpacker has ended, so no process claims it: one that
// stays, or a directory that cannot be searched for it, is reported and
// keeps the record, for no later run would look for it again.
void remove_unpackers_leftover(host::Host& fs, const std::string& dir_prefix, std::vector<Unfinished>& left) {
    const std::string prefix = std::string(files::member_temporary_name) + ".";
    std::vector<std::string> names;
    host::Status listed = fs.list_directory(dir_prefix, [&](std::string_view name, bool is_regular_file) {
        if (is_regular_file && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            names.emplace_back(name);
    });
    if (!listed) {
        left.push_back({std::string(files::member_temporary_name), Unfinished::Act::deleted, listed,
                        frame::reason_details(fs, dir_prefix, listed)});
        return;
    }
    // Another user's is no leftover of this user's unpacker: it stays.
    for (const auto& name : names)
        if (host::Status removed = fs.remove_abandoned(dir_prefix + name);
            !removed && removed.kind() != host::FailureKind::another_users)
            left.push_back(
                {name, Unfinished::Act::deleted, removed, frame::reason_details(fs, dir_prefix + name, removed)});
}

// Removes a used file of a committed run, as remove_or_report does. One
// that another program holds open (on Windows a mailer or an editor keeps a
// list so for a while) is waited for, with a line that says so, before it
// counts as not deleted.
std::optional<Unfinished> remove_used(host::Host& fs, const std::string& dir_prefix, const std::string& name) {
    const std::string path = dir_prefix + name;
    // Any case of the name is that file on Windows: only exactly this name goes.
    const host::Result<bool> present = files::has_entry(fs, dir_prefix, name);
    if (!present) return remove_or_report(fs, dir_prefix, name);
    if (!*present) return std::nullopt;
    if (files::wait_while_held(fs, name, [&] { return fs.remove_file(path); })) return std::nullopt;
    // Once more, reported with the reason of that attempt.
    return remove_or_report(fs, dir_prefix, name);
}

host::Result<std::vector<std::string>> added_by_unpacker(host::Host& fs, const std::string& dir_prefix,
                                                         const files::Record& record) {
    if (!record.unpacking) return record.added;
    return unpacker_files(fs, dir_prefix, record);
}

}  // namespace

[[noreturn]] void fail_damaged_record(const std::string& dir_prefix, const std::string& what) {
    fail("\n" + std::string(files::record_name) + " damaged!\n",
         {frame::shown_path(dir_prefix + std::string(files::record_name)) + ": " + what,
          std::string(damaged_record_hint)});
}

std::string record_text(const files::Record& record) {
    std::string text(files::record_version_line);
    text += record.committed ? "commit\n" : "undo\n";
    if (record.unpacking) text += "unpacking\n";
    for (const auto& name : record.members) text += "member " + name + "\n";
    for (const auto& name : record.added) text += "added " + name + "\n";
    for (const auto& [hidden, own] : record.set_aside) text += "aside " + hidden + " " + own + "\n";
    if (!record.new_nodelist.empty())
        text += "new " + record.new_nodelist + " " + std::to_string(record.new_size) + "\n";
    for (const auto& name : record.used) text += "used " + name + "\n";
    if (!record.archive.empty())
        text += "archive " + record.archive + " " + std::to_string(record.archive_size) + " " +
                std::to_string(record.archive_hash) + "\n";
    return text + "check " + std::to_string(files::record_check(text)) + "\n";
}

bool save_record(host::Host& fs, const std::string& dir_prefix, const files::Record& record, frame::Details* why) {
    files::PendingFile file(fs, dir_prefix, record_pending_name);
    const host::Status opened = file.open();
    auto failed = [&](frame::Details details, const host::Status& failure) {
        if (why) *why = frame::with_hint(fs, std::move(details), failure, file.path());
        return false;
    };
    if (!opened)
        return failed(
            {file.why_not_open(opened), "the record of the run's changes is written there first, then renamed"},
            opened);
    std::string text = record_text(record);
    host::Status written = file.file().write_all(text.data(), text.size());
    if (written) written = file.finish();
    if (!written) return failed({frame::path_and_reason(file.path(), written)}, written);
    // A record renamed into place has replaced the one before it: when the
    // directory then cannot be synced, it stays, for it names every change.
    if (host::Status placed = file.put_in_place(files::record_name, files::PendingFile::Unsynced::keep); !placed)
        return failed({frame::path_and_reason(dir_prefix + std::string(files::record_name), placed)}, placed);
    return true;
}

std::optional<Unfinished> remove_record(host::Host& fs, const std::string& dir_prefix) {
    const std::string name(files::record_name);
    if (auto stays = remove_or_report(fs, dir_prefix, name)) return stays;
    host::Status synced = fs.sync_directory(dir_prefix);
    if (synced) return std::nullopt;
    return Unfinished{
        name, Unfinished::Act::deleted, synced,
        frame::with_hint(
            fs, {frame::path_and_reason(dir_prefix, synced), "the record's removal is not yet safe on disk"}, synced),
        true};
}

frame::Details aside_details(host::Host& fs, const std::string& dir_prefix, const std::string& hidden,
                             const std::string& own, bool bringing_back, const host::Status& failure) {
    if (bringing_back)
        return frame::with_hint(fs,
                                {frame::path_and_reason(dir_prefix + hidden, failure),
                                 "it was set aside there and was to come back as " + own},
                                failure);
    return frame::with_hint(fs,
                            {frame::path_and_reason(dir_prefix + own, failure),
                             "it was to be set aside as " + hidden + " until the run ends"},
                            failure);
}

host::Result<std::vector<std::string>> unpacker_files(host::FileSystem& fs, const std::string& dir_prefix,
                                                      const files::Record& record) {
    std::vector<std::pair<std::string, bool>> entries;  // name, whether a regular file
    if (host::Status listed = fs.list_directory(
            dir_prefix, [&](std::string_view entry, bool regular) { entries.emplace_back(entry, regular); });
        !listed)
        return listed;
    // Hashed, so that an archive of many members costs in proportion.
    std::unordered_set<std::string> present, named;
    for (const auto& entry : entries) present.insert(entry.first);
    for (const auto& name : record.members) named.insert(names::dos_key(name));
    std::unordered_set<std::string> laid_there;  // an own name whose hidden copy is gone
    for (const auto& [hidden, own] : record.set_aside) {
        named.insert(names::dos_key(own));
        if (!present.count(hidden)) laid_there.insert(own);
    }
    std::vector<std::string> files;
    for (const auto& [entry, regular] : entries)
        if (regular && named.count(names::dos_key(entry)) && !laid_there.count(entry)) files.push_back(entry);
    return files;
}

bool archive_as_recorded(host::Host& fs, const std::string& dir_prefix, const files::Record& record) {
    if (record.archive.empty()) return true;
    const std::string not_read = frame::not_read(record.archive);
    if (!frame::value_or_fail(fs, files::has_entry(fs, dir_prefix, record.archive), not_read, dir_prefix)) return false;
    // One that lies there but cannot be read tells nothing: the run stops,
    // the record kept for the next.
    const std::string path = dir_prefix + record.archive;
    auto file = fs.open_for_reading(path);
    if (!file)
        frame::fail(not_read, frame::with_hint(fs, {frame::path_and_reason(path, file.status())}, file.status()));
    auto size = (*file)->size();
    if (!size) frame::fail(not_read, {frame::path_and_reason(path, size.status())});
    if (*size != record.archive_size) return false;
    std::uint64_t hash = files::fnv1a_start;
    const host::Status read = files::read_to_end(**file, 0, [&](const unsigned char* data, std::size_t n) {
        hash = files::fnv1a(hash, data, n);
        return true;
    });
    (*file)->close();  // read-only: nothing can be lost
    if (!read) frame::fail(not_read, {frame::path_and_reason(path, read)});
    return hash == record.archive_hash;
}

host::Result<std::vector<Unfinished>> roll_back(host::Host& fs, const std::string& dir_prefix,
                                                const files::Record& record, bool unpacker_files_known) {
    std::vector<Unfinished> left;
    add(left, remove_or_report(fs, dir_prefix, std::string(temporary_name)));
    if (record.unpacking) remove_unpackers_leftover(fs, dir_prefix, left);
    const auto added = added_by_unpacker(fs, dir_prefix, record);
    if (!added) return added.status();
    for (const auto& name : *added) {
        if (!unpacker_files_known) {
            frame::say(fs,
                       "  " + frame::shown(name) + " stays: " + frame::shown(record.archive) +
                           ", which the last run of korven was unpacking, is gone or changed since, so it may be one "
                           "unpacked by hand: delete it if it is not\n");
            continue;
        }
        add(left, remove_or_report(fs, dir_prefix, name));
    }
    // What was set aside comes back only once nothing the unpacker added is
    // left: where the file system holds one file per name whatever its case,
    // bringing nodediff.074 back would replace a NODEDIFF.074 that could not
    // be removed, and the next run would then remove the good one. The
    // record stays, and the next run finishes the undo.
    if (!left.empty()) return left;
    const auto index = names::DirectoryIndex::of(fs, dir_prefix);
    if (!index) return index.status();
    for (const auto& [hidden, own] : record.set_aside) {
        if (!index->has(hidden)) continue;
        // Never over a file: what answers to the name now is no file of the run's.
        if (!index->named(own).empty())
            left.push_back({own,
                            Unfinished::Act::restored,
                            {},
                            {frame::shown_path(dir_prefix + own) + ": a file of that name lies there; " + hidden +
                             " was to come back in its place"}});
        else if (host::Status renamed = fs.rename_file(dir_prefix + hidden, dir_prefix + own); !renamed)
            left.push_back(
                {own, Unfinished::Act::restored, renamed, aside_details(fs, dir_prefix, hidden, own, true, renamed)});
    }
    fs.sync_directory(dir_prefix);  // the old state is whole either way
    return left;
}

std::vector<Unfinished> delete_used_files(host::Host& fs, const std::string& dir_prefix, const files::Record& record) {
    std::vector<Unfinished> left;
    for (std::size_t i = 0; i < record.used.size(); ++i) {
        const std::string& name = record.used[i];
        auto stays = remove_used(fs, dir_prefix, name);
        if (!stays) continue;
        // A nodediff, its archive or a file set aside that is another
        // user's, which this user may not delete (in a sticky directory, the
        // mailer's), holds no record: no program takes it for a list. The old
        // list, the first used, always does: while it lies there the
        // readers need the record to take the new one.
        const host::FailureKind kind = stays->failure.ok() ? host::FailureKind::other : stays->failure.kind();
        const bool refused = kind == host::FailureKind::denied || kind == host::FailureKind::not_permitted ||
                             kind == host::FailureKind::another_users;
        if (i > 0 && refused) {
            auto owner = fs.owner_of(dir_prefix + name);
            if (owner && !(*owner == fs.this_user())) {
                frame::say(fs, "  " + frame::shown(name) + " stays: it belongs to the user " +
                                   frame::shown(owner->name) +
                                   ", which this user may not delete there; no program takes it for a list, and no run "
                                   "waits for it\n");
                continue;
            }
        }
        left.push_back(std::move(*stays));
    }
    fs.sync_directory(dir_prefix);  // the new state is whole either way
    return left;
}

namespace {

// The size of the file of exactly this name, which lies there, never
// through a link. A file that cannot be looked at ends the run, the record
// kept: only a file seen to be other than the record says is damage.
std::uint64_t size_of(host::Host& fs, const std::string& dir_prefix, std::string_view name) {
    const std::string path = dir_prefix + std::string(name);
    auto file = fs.open_for_reading(path);
    if (!file) fail(frame::not_read(name), {frame::path_and_reason(path, file.status())});
    auto size = (*file)->size();
    if (!size) fail(frame::not_read(name), {frame::path_and_reason(path, size.status())});
    return *size;
}

std::string complete_list(const files::Record& record) {
    return "the complete new list " + record.new_nodelist + " of " + std::to_string(record.new_size) + " bytes";
}

}  // namespace

Way way_to_finish(const files::WorkArea& area, const files::Record& record) {
    const std::string& dir_prefix = area.directory_prefix;
    host::Host& fs = area.file_system();
    const std::string message = frame::not_read(files::record_name);
    if (record.committed) {
        const auto named = frame::value_or_fail(fs, names::list_entries_named(fs, dir_prefix, record.new_nodelist),
                                                message, dir_prefix);
        if (frame::value_or_fail(fs, files::has_entry(fs, dir_prefix, temporary_name), message, dir_prefix)) {
            // A run puts every file of the new list's name aside before its commit.
            if (!named.empty())
                fail_damaged_record(dir_prefix, named.front().name + " lies there: " + std::string(temporary_name) +
                                                    " is not put over it");
            if (size_of(fs, dir_prefix, temporary_name) != record.new_size)
                fail_damaged_record(dir_prefix, std::string(temporary_name) + " is not " + complete_list(record));
            return Way::put_in_place;
        }
        if (std::any_of(named.begin(), named.end(), [&](const auto& e) { return e.name == record.new_nodelist; })) {
            if (size_of(fs, dir_prefix, record.new_nodelist) != record.new_size)
                fail_damaged_record(dir_prefix, record.new_nodelist + " is not " + complete_list(record));
            return Way::forwards;
        }
        // The commit was being taken back: the old state is whole.
    }
    // Nothing comes back over a file that stays.
    std::unordered_set<std::string> removed;
    for (const auto& name : frame::value_or_fail(fs, added_by_unpacker(fs, dir_prefix, record), message, dir_prefix))
        removed.insert(name);
    // A full list the run brought in goes only as the newest of the lists
    // there, with the list it was to follow beside it: a take-back never
    // leaves the directory without a list, nor removes one older than another.
    for (const auto& name : removed) {
        if (!files::is_nodelist_name(name, area.list_stem)) continue;
        bool older = false, newer = false;
        names::find_files(fs, dir_prefix, area.list_stem + "*", [&](std::string_view other) {
            if (other == name || !files::is_nodelist_name(other, area.list_stem)) return;
            (files::newer_list(name, other) ? older : newer) = true;
        });
        if (newer)
            fail_damaged_record(dir_prefix, name + " is older than another nodelist there: no run brought it in");
        if (!older) fail_damaged_record(dir_prefix, name + " is the only nodelist there, which no take-back removes");
    }
    const auto index = frame::value_or_fail(fs, names::DirectoryIndex::of(fs, dir_prefix), message, dir_prefix);
    for (const auto& [hidden, own] : record.set_aside) {
        if (!index.has(hidden)) continue;
        for (const auto& entry : index.named(own))
            if (!removed.count(entry.name))
                fail_damaged_record(dir_prefix, entry.name + " lies there, and " + hidden + " is not put over it");
    }
    return Way::back;
}

host::Result<std::vector<Unfinished>> finish_record(host::Host& fs, const std::string& dir_prefix,
                                                    const files::Record& record, Way way) {
    // The run that left the record may have ended before its last rename
    // reached the disk: on disk before anything of this run's, else a power
    // cut could keep this run's changes without it.
    if (host::Status synced = fs.sync_directory(dir_prefix); !synced)
        return std::vector<Unfinished>{
            {std::string(files::record_name), Unfinished::Act::deleted, synced,
             frame::with_hint(fs,
                              {frame::path_and_reason(dir_prefix, synced),
                               "the last run's changes are not yet safe on disk: its record is finished only then"},
                              synced)}};
    if (way == Way::put_in_place) {
        const std::string temporary_path = dir_prefix + std::string(temporary_name);
        auto not_written = [&](const host::Status& failure, frame::Details details) {
            return std::vector<Unfinished>{{record.new_nodelist, Unfinished::Act::written, failure,
                                            frame::with_hint(fs, std::move(details), failure)}};
        };
        if (host::Status renamed = fs.rename_file(temporary_path, dir_prefix + record.new_nodelist); !renamed)
            return not_written(renamed, {frame::path_and_reason(dir_prefix + record.new_nodelist, renamed),
                                         "it lies complete as " + frame::shown_path(temporary_path) +
                                             ": the next run of korven puts it in place"});
        if (host::Status synced = fs.sync_directory(dir_prefix); !synced)
            return not_written(synced, {frame::path_and_reason(dir_prefix, synced)});
    }
    host::Result<std::vector<Unfinished>> left =
        way != Way::back ? delete_used_files(fs, dir_prefix, record)
                         : roll_back(fs, dir_prefix, record, archive_as_recorded(fs, dir_prefix, record));
    if (!left) return left;
    // A used file that stays keeps the record, so that no reader takes it
    // for the newest list; the next run tries again.
    if (left->empty()) add(*left, remove_record(fs, dir_prefix));
    return left;
}

}  // namespace korven
