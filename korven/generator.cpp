#include "korven/generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "common/crc/crc.h"
#include "common/names/dos_names.h"
#include "common/frame/frame.h"
#include "common/frame/program_texts.h"
#include "common/files/read_to_end.h"
#include "common/text/decimal.h"
#include "common/text/dos_text.h"
#include "korven/archive_members.h"
#include "korven/nodediff.h"

namespace korven {

using files::is_nodelist_name;
using frame::fail;
using frame::say;

namespace {

const frame::ProgramTexts& texts = frame::korven_texts;

host::Host& file_system(const Generator& run) { return run.work_area.file_system(); }
// The run's host, for what is not a file: the console, the environment, the programs it starts.
host::Host& host_of(const Generator& run) { return run.work_area.host(); }

const std::string& directory(const Generator& run) { return run.work_area.directory_prefix; }

// The directory's lookups, where one that cannot be listed ends the run
// with the step's message.
std::vector<names::DirectoryEntry> entries_named(const Generator& run, std::string_view name,
                                                 const std::string& message) {
    return frame::value_or_fail(host_of(run), names::list_entries_named(file_system(run), directory(run), name),
                                message, directory(run));
}
names::DirectoryIndex directory_index(const Generator& run, const std::string& message) {
    return frame::value_or_fail(host_of(run), names::DirectoryIndex::of(file_system(run), directory(run)), message,
                                directory(run));
}
bool entry_lies_there(const Generator& run, std::string_view name, const std::string& message) {
    return frame::value_or_fail(host_of(run), files::has_entry(file_system(run), directory(run), name), message,
                                directory(run));
}

bool nodediff_lies_there(const Generator& run, const std::string& nodediff_name) {
    for (const std::string& name : {nodediff_name, archive_name(nodediff_name, 'Z'), archive_name(nodediff_name, 'A')})
        if (!entries_named(run, name, frame::not_found(nodediff_name)).empty()) return true;
    return false;
}

// The detail after the used files that could not be deleted.
const std::string used_files_stay =
    "the new nodelist is in place and taken for the newest; the next run of korven deletes what is left first";

// Saves the record, or ends the run saying that the record, the file its
// details name, was not written.
void save(Generator& run, const files::Record& record) {
    // From the first attempt on a record may lie there, even one that failed.
    run.record_saved = true;
    frame::Details why;
    if (!save_record(file_system(run), directory(run), record, &why)) fail(frame::not_written(files::record_name), why);
}

void save(Generator& run) { save(run, run.record); }

std::string not_set_aside(const std::string& name) { return "\n" + name + " not set aside!\n"; }

// The messages for what could not be put right, each with its lines of
// detail: the one place that says them.
std::string unfinished_text(const std::vector<Unfinished>& left) {
    std::string text;
    for (const auto& file : left) {
        const char* act = file.act == Unfinished::Act::deleted    ? " not deleted!\n"
                          : file.act == Unfinished::Act::restored ? " not restored!\n"
                                                                  : " not written!\n";
        text += "\n" + file.name + act + frame::detail_lines(file.details);
    }
    return text;
}

// Sets every entry that answers to one of the bare names aside under a
// hidden name, recorded first so that a run cut short puts it back. False
// when there was none. Only regular files are set aside, each under a
// hidden name that nothing holds yet: anything else of those names stops
// the run with the step's message before anything has changed.
bool set_aside(Generator& run, const std::vector<std::string>& names, const std::string& message) {
    auto& aside = run.record.set_aside;
    std::unordered_set<std::string> taken;
    for (const auto& [hidden, own] : aside) taken.insert(own);
    std::vector<std::pair<std::string, std::string>> more;  // recorded once every check has passed
    const names::DirectoryIndex index = directory_index(run, message);
    for (const auto& name : names)
        for (const auto& entry : index.named(name)) {
            if (taken.count(entry.name)) continue;
            const std::string path = directory(run) + entry.name;
            if (!entry.is_regular_file)
                fail(message,
                     {files::not_a_file(file_system(run), path),
                      "only files are set aside while korven works: move " + frame::shown(entry.name) + " elsewhere"});
            const std::string hidden = std::string(files::aside_prefix) + entry.name;
            if (!index.named(hidden).empty())
                fail(message,
                     {frame::shown_path(directory(run) + hidden) + ": already taken, by nothing korven recorded",
                      frame::shown(entry.name) + " is set aside there while korven works: move it elsewhere"});
            taken.insert(entry.name);
            more.emplace_back(hidden, entry.name);
        }
    if (more.empty()) return false;
    const std::size_t first = aside.size();
    aside.insert(aside.end(), more.begin(), more.end());
    save(run);
    for (std::size_t i = first; i < aside.size(); ++i)
        if (host::Status renamed =
                file_system(run).rename_file(directory(run) + aside[i].second, directory(run) + aside[i].first);
            !renamed)
            fail(not_set_aside(aside[i].second),
                 aside_details(file_system(run), directory(run), aside[i].first, aside[i].second, false, renamed));
    return true;
}

// The files set aside under a name the unpacker wrote nothing under come
// back.
void bring_back_unwritten(Generator& run) {
    auto& aside = run.record.set_aside;
    if (aside.empty()) return;
    const names::DirectoryIndex index = directory_index(run, "\n" + aside.front().second + " not restored!\n");
    for (auto it = aside.begin(); it != aside.end();) {
        const std::string not_restored = "\n" + it->second + " not restored!\n";
        if (!index.named(it->second).empty()) {
            ++it;
            continue;
        }
        if (host::Status renamed =
                file_system(run).rename_file(directory(run) + it->first, directory(run) + it->second);
            !renamed)
            fail(not_restored, aside_details(file_system(run), directory(run), it->first, it->second, true, renamed));
        it = aside.erase(it);
    }
}

// Whether the name answers to one of korven's own hidden names.
bool korven_name(std::string_view name) {
    return name.size() >= own_prefix.size() && names::same_dos_name(name.substr(0, own_prefix.size()), own_prefix);
}

// The archive's members, or the run ends when it cannot be read.
MemberNames listed_members(const Generator& run, const std::string& archive_path, char kind) {
    auto members = archive_member_names(file_system(run), archive_path, kind);
    if (!members)
        fail(frame::not_read(run.archive_entry),
             frame::with_hint(file_system(run), {frame::path_and_reason(archive_path, members.status())},
                              members.status()));
    return std::move(*members);
}

// More members than this make a record larger than korven reads back.
constexpr std::size_t largest_member_count = 10000;

// The names the unpacker writes: the archive's members as the suite's own
// readers list them, and the nodediff's name. Every file of those names is
// set aside before the unpacker runs, so each name is one the record can
// hold: a DOS name, no nodelist's (the readers would take it for the
// newest list while it lies there), not the archive's own and none of
// korven's. An archive those readers find damaged (one still arriving, cut
// short) tells nothing sure of what an unpacker would write: it is not
// unpacked.
std::vector<std::string> names_to_unpack(Generator& run, const std::string& archive_path, char kind) {
    std::vector<std::string> names{run.unpacked_name};
    // Where the archive's bytes cannot be read, nothing tells what the
    // unpacker would write: the run stops before anything has changed.
    const MemberNames members = listed_members(run, archive_path, kind);
    const std::string not_unpacked = "\n" + run.archive_entry + " not unpacked!\n";
    const std::string archive = frame::shown_path(archive_path);
    if (!members.whole)
        fail(not_unpacked, {archive + ": damaged (" + members.damage + ")",
                            "an archive still arriving is whole once it has come: run korven again then"});
    if (members.names.size() > largest_member_count)
        fail(not_unpacked, {archive + ": " + std::to_string(members.names.size()) + " members, more than the " +
                            std::to_string(largest_member_count) + " korven keeps a record of"});
    std::unordered_set<std::string> held{names::dos_key(run.unpacked_name)};
    for (const auto& name : members.names) {
        const std::string shown = frame::shown(name);
        if (names::same_dos_name(name, run.archive_entry) || korven_name(name))
            fail(not_unpacked, {archive + ": its member " + shown + " would be put over " +
                                (korven_name(name) ? "a file of korven's own" : "the archive itself")});
        // A full list's one member is the new list itself, checked before it is unpacked.
        if (is_nodelist_name(name, run.work_area.list_stem) &&
            !(run.full_list_kind != 0 && names::same_dos_name(name, run.new_nodelist_name)))
            fail(not_unpacked,
                 {archive + ": its member " + shown + " would be taken for the newest nodelist while it is unpacked"});
        if (!names::is_dos_8_3_name(name))
            fail(not_unpacked, {archive + ": its member " + shown + " has no DOS name (8.3), which korven records"});
        if (held.insert(names::dos_key(name)).second) names.push_back(name);
        run.listed_members.push_back(name);
    }
    return names;
}

// The archive as korven reads it, once: its own copy, which it lists and
// checks and hands to the unpacker, so that nothing korven did not see is
// unpacked, whatever the archive's owner does to the archive meanwhile.
std::string copy_archive(Generator& run, const std::string& archive_path) {
    const std::string not_unpacked = "\n" + run.archive_entry + " not unpacked!\n";
    std::string copy_path = files::make_path(run.work_area, std::string(archive_copy_prefix) + run.archive_entry);
    auto in = file_system(run).open_for_reading(archive_path);
    if (!in) fail(frame::not_read(run.archive_entry), {frame::path_and_reason(archive_path, in.status())});
    auto before = (*in)->stamp();
    if (!before) fail(frame::not_read(run.archive_entry), {frame::path_and_reason(archive_path, before.status())});
    auto out = file_system(run).create_exclusive(copy_path);
    if (!out)
        fail(not_unpacked, frame::with_hint(file_system(run),
                                            {frame::path_and_reason(copy_path, out.status()),
                                             "korven copies the archive there, then has the copy unpacked"},
                                            out.status()));
    run.copy_path = copy_path;
    host::Status written;
    run.record.archive_hash = files::fnv1a_start;
    run.record.archive_size = 0;
    const host::Status read = files::read_to_end(**in, 0, [&](const unsigned char* data, std::size_t n) {
        run.record.archive_hash = files::fnv1a(run.record.archive_hash, data, n);
        run.record.archive_size += n;
        written = (*out)->write_all(data, n);
        return written.ok();
    });
    if (!read) fail(frame::not_read(run.archive_entry), {frame::path_and_reason(archive_path, read)});
    if (!written)
        fail(not_unpacked, frame::with_hint(file_system(run), {frame::path_and_reason(copy_path, written)}, written));
    if (host::Status closed = (*out)->close(); !closed)
        fail(not_unpacked, frame::with_hint(file_system(run), {frame::path_and_reason(copy_path, closed)}, closed));
    auto after = (*in)->stamp();
    (*in)->close();  // read-only: nothing can be lost
    if (!after || *after != *before)
        fail(not_unpacked, {frame::shown_path(archive_path) + ": changed while korven copied it",
                            "an archive still arriving is whole once it has come: run korven again then"});
    run.archive_stamp = *before;
    return copy_path;
}

// The copy goes once the unpacker is done with it. One that stays is
// korven's own leftover, which the next run removes first.
host::Status remove_archive_copy(Generator& run) {
    if (run.copy_path.empty()) return {};
    host::Status removed = file_system(run).remove_file(run.copy_path);
    if (removed) run.copy_path.clear();
    return removed;
}

// An archive changed since korven copied it is not the one unpacked: it
// stays, -d or not, and the run says so.
void keep_a_changed_archive(Generator& run, const std::string& archive_path) {
    const std::string not_unpacked = "\n" + run.archive_entry + " not unpacked!\n";
    auto file = file_system(run).open_for_reading(archive_path);
    if (!file) fail(not_unpacked, {frame::path_and_reason(archive_path, file.status())});
    auto now = (*file)->stamp();
    (*file)->close();  // read-only: nothing can be lost
    if (!now) fail(not_unpacked, {frame::path_and_reason(archive_path, now.status())});
    if (*now == run.archive_stamp) return;
    run.archive_changed = true;
    say(host_of(run), "\n" + frame::shown(run.archive_entry) +
                          " changed while korven worked: its copy as korven listed it was unpacked, and it stays\n");
}

// A day number's value: its leading digits.
int leading_number(std::string_view text) { return static_cast<int>(text::leading_digits(text).value); }

// Ends the run for the word that the command interpreter would read as its
// own: the path it stands in and the character.
[[noreturn]] void refuse_for_interpreter(const std::string& program, const std::vector<std::string>& words) {
    std::vector<std::string> all{program};
    all.insert(all.end(), words.begin(), words.end());
    for (const auto& word : all)
        if (auto c = host::interpreter_character(word))
            fail("\nunpacker not run: a path holds " + frame::shown(std::string(1, *c)) +
                     ", which the command interpreter would take as its own!\n",
                 {frame::shown(word)});
    fail("\nunpacker not run!\n");
}

// The command interpreter that COMSPEC names, when it names one by an
// absolute path. A relative one would start whatever program of that name
// lies where the run happens to be (the nodelist directory, where others
// write): it is passed by, and a line of detail says so.
std::optional<std::string> interpreter_named(host::Host& host) {
    auto comspec = host.environment("COMSPEC");
    if (!comspec || comspec->empty() || host::is_absolute_path(*comspec)) return comspec;
    say(host, "\n  COMSPEC=" + frame::shown(*comspec) +
                  " is not used: only an interpreter named by its absolute path is started");
    return std::nullopt;
}

// Starts the unpacker the way the host offers: through the operator's command
// interpreter where one is named or installed, else directly, with each word
// of the command line as one argument so that no shell ever parses a path.
// Returns how it ended: the detail that says so when it failed, else "".
std::string run_unpacker(host::Host& host, const std::string& unpacker, const std::vector<std::string>& words) {
    auto program = host.find_program(unpacker);
    auto comspec = interpreter_named(host);
    auto command_com = host.find_program("command.com");
    for (const auto& interpreter : {comspec, command_com}) {
        if (!interpreter || interpreter->empty()) continue;
        const host::InterpreterEnd end = host.run_through_interpreter(*interpreter, program, words);
        switch (end.run) {
        case host::InterpreterRun::ran:
            if (end.status == 0) return "";
            return unpacker + ", started by " + frame::shown_path(*interpreter) + ", ended with status " +
                   std::to_string(end.status) + "; what they said stands above";
        case host::InterpreterRun::unsafe: refuse_for_interpreter(*program, words);
        case host::InterpreterRun::not_started: break;
        }
    }
    if (!program)
        return unpacker + " not found: it is looked for " + host.program_lookup_places(program_texts().manual);
    std::vector<std::string> arguments{*program};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const auto status = host.run_and_wait(*program, arguments);
    if (!status) return frame::shown_path(*program) + " could not be started";
    if (*status == 0) return "";
    return unpacker + " ended with status " + std::to_string(*status) + "; what it said stands above";
}

// "<path>: <first line>", or that there is none.
std::string first_line_detail(const std::string& path, bool read, const text::Line& line) {
    return frame::shown_path(path) + (read ? ": " + frame::printable(line.text) : " has no first line");
}

// The later nodediffs of the list the step starts from, nearest first,
// each with whether it chains to that list.
// Whether the name is the step's own nodediff's, plain or compressed.
bool is_the_weeks_own(const Generator& run, std::string_view name) {
    return names::same_dos_name(name, run.nodediff_name) ||
           names::same_dos_name(name, archive_name(run.nodediff_name, 'Z')) ||
           names::same_dos_name(name, archive_name(run.nodediff_name, 'A'));
}

// The step's own nodediff, and its archives, are told of by themselves.
std::vector<LaterNodediff> without_the_weeks_own(const Generator& run, std::vector<LaterNodediff> later) {
    std::erase_if(later, [&](const LaterNodediff& found) { return is_the_weeks_own(run, found.name); });
    return later;
}

std::vector<LaterNodediff> search_later_nodediffs(const Generator& run) {
    return without_the_weeks_own(run, find_later_nodediffs(run.work_area, leading_number(run.old_nodelist.day_number),
                                                           first_line_of_file(file_system(run), run.old_path)));
}

// Why the nodediff could not be opened: the reason when it is there; else the
// names looked for, and a later nodediff that shows a gap in the chain.
frame::Details nodediff_not_found_details(const Generator& run, const std::string& path, const host::Status& failure) {
    const std::string message = frame::not_found(run.nodediff_name);
    if (!entries_named(run, run.nodediff_name, message).empty())
        return frame::with_hint(file_system(run), {frame::path_and_reason(path, failure)}, failure);
    const std::string directory = frame::shown_path(run.work_area.directory_prefix);
    const std::string list_z = run.work_area.list_stem + "Z" + run.nodediff_name.substr(run.nodediff_name.size() - 2);
    const std::string list_a = run.work_area.list_stem + "A" + run.nodediff_name.substr(run.nodediff_name.size() - 2);
    frame::Details details{"looked for " + run.nodediff_name + ", " + archive_name(run.nodediff_name, 'Z') + ", " +
                           archive_name(run.nodediff_name, 'A') + ", " + list_z + " and " + list_a + " in " +
                           directory};
    for (char kind : {'Z', 'A'}) {
        std::string archive = archive_name(run.nodediff_name, kind);
        if (!entries_named(run, archive, message).empty())
            details.push_back(archive + " lies there, but unpacking it left no " + run.nodediff_name);
    }
    const std::vector<LaterNodediff> later = run.later_searched ? run.later_nodediffs : search_later_nodediffs(run);
    const auto gap = std::find_if(later.begin(), later.end(), [](const LaterNodediff& c) { return !c.chains; });
    if (gap != later.end()) {
        details.push_back(gap->name + " lies there, but " +
                          (gap->why_not.empty() ? std::string("its first line cannot be read") : gap->why_not) +
                          ": a nodediff before it is missing");
        details.push_back("drop in every nodediff from " + run.nodediff_name +
                          " on and run korven again, or start again from a full nodelist, put in place of " +
                          run.old_nodelist.nodelist_name);
    }
    return details;
}

}  // namespace

std::vector<int> next_day_candidates(std::string_view day_number) {
    int sum = leading_number(day_number) + 7;
    if (sum <= 365) return {sum};
    std::vector<int> candidates;
    if (sum == 366) candidates.push_back(366);
    candidates.push_back(sum - 365);
    if (sum - 366 >= 1) candidates.push_back(sum - 366);
    return candidates;
}

std::string day_number_text(int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", day);
    return text;
}

std::string archive_name(std::string_view nodediff_name, char kind) {
    std::string name(nodediff_name);
    auto dot = name.find('.');
    if (dot != std::string::npos && dot + 1 < name.size()) name[dot + 1] = kind;
    return name;
}

std::string unpack_command_line(char kind, std::string_view archive_path, std::string_view directory_prefix) {
    std::string line = kind == 'Z' ? "pkunzip -o " : "pkunpak -r ";
    return line + std::string(archive_path) + " " + std::string(directory_prefix);
}

namespace {

// Takes back every change a run that did not commit made; false when some
// could not be, and the record on disk is left for the next run.
bool take_back(Generator& run) {
    // Every file closed first: some hosts neither rename nor delete an open one.
    run.old_list.reset();
    run.nodediff.reset();
    run.new_list.reset();      // a half-written new nodelist goes
    remove_archive_copy(run);  // one that stays goes with the next run's start
    if (run.record.committed) return true;
    if (run.record_abandoned) return false;  // what it names is the next run's
    // Every change follows a record of it: before the first, nothing changed.
    if (!run.record_saved) {
        run.record = files::Record{};
        return true;
    }
    // A directory that cannot be listed meanwhile leaves the rest to the next
    // run: the failure that ended this one stays the one said.
    bool all_back = true;
    if (run.record.holds_changes()) {
        const auto left = roll_back(file_system(run), directory(run), run.record);
        all_back = left && left->empty();
    }
    if (!all_back) {
        // The record on disk may be the commit's, or none: this one names
        // what is left to take back.
        save_record(file_system(run), directory(run), run.record);
        run.record_abandoned = true;
        return false;
    }
    // A record that stays is the next run's, which finds nothing left to take back.
    if (auto stays = remove_record(file_system(run), directory(run)); stays && !stays->gone) return false;
    run.record = files::Record{};
    return true;
}

}  // namespace

void take_back_changes(Generator& run, frame::Details& details) {
    const bool all_back = take_back(run);
    if (!run.copy_path.empty())
        details.push_back(frame::shown_path(run.copy_path) +
                          ": korven's copy of the archive stays, for the next run of korven to remove first");
    if (all_back) return;
    details.push_back("not every change could be taken back: the next run of korven does it first");
    // What lies there for it: the record and the files set aside.
    std::vector<std::string> left;
    file_system(run).list_directory(directory(run), [&](std::string_view entry, bool) {
        if (entry == files::record_name) left.insert(left.begin(), std::string(entry));
        for (const auto& [hidden, own] : run.record.set_aside)
            if (entry == hidden) left.push_back(hidden + " (" + own + " set aside)");
    });
    std::string listed;
    for (const auto& name : left) listed += (listed.empty() ? "" : ", ") + name;
    if (!listed.empty()) details.push_back("left for it: " + listed);
}

void check_arguments(host::Host& host, Generator& run, int argc, char** argv) {
    frame::answer_help_or_version(host, texts, argc, argv);
    if (argc > 3) frame::show_usage(host, texts, false, argv[3]);
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        bool& option = argument == "-1" ? run.one_step : run.delete_archive;
        if (argument.size() != 2 || argument[0] != '-' ||
            std::string_view("dD1").find(argument[1]) == std::string_view::npos || option)
            frame::show_usage(host, texts, false, argv[i]);
        option = true;
    }
}

void hold_nodelist_directory(Generator& run) {
    switch (file_system(run).lock_directory(run.work_area.directory_prefix, directory_lock_name, run.directory_lock)) {
    // A directory that cannot be opened cannot be read either: the lookup reports it.
    case host::LockResult::held:
    case host::LockResult::unavailable: return;
    case host::LockResult::busy:
        fail("\nnodelist directory in use!\n", {frame::shown_path(directory(run)), std::string(in_use_hint)});
    case host::LockResult::no_locks: run.lock_file = std::make_unique<LockFile>(run.work_area); return;
    }
}

void let_go_of_directory(Generator& run) {
    if (run.lock_file) run.lock_file->let_go();
}

namespace {

// What a run cut short left of the files it was writing. korven's own names
// alone: no operator's file is ever one of them, and only the user's own:
// another user's is no run's of this user. One whose removal fails stays,
// to be replaced when this run writes its own, or reported. A record not yet
// renamed into place is never one that a later run finishes; the new list
// is left while a record may still put it in place.
void remove_unfinished_record(const Generator& run) {
    file_system(run).remove_own_file(files::make_path(run.work_area, record_pending_name));
}
// The days of the lists this run has made: a day number beyond the year's
// is none a chain comes back to.
bool made_already(const Generator& run, std::string_view day_number) {
    const auto day = static_cast<std::size_t>(leading_number(day_number));
    return day < run.days_made.size() && run.days_made[day];
}
void note_made(Generator& run, std::string_view day_number) {
    const auto day = static_cast<std::size_t>(leading_number(day_number));
    if (day < run.days_made.size()) run.days_made[day] = true;
}

void remove_unfinished_list(const Generator& run) {
    file_system(run).remove_own_file(files::make_path(run.work_area, temporary_name));
    std::vector<std::string> copies;
    file_system(run).list_directory(directory(run), [&](std::string_view entry, bool) {
        if (entry.substr(0, archive_copy_prefix.size()) == archive_copy_prefix) copies.emplace_back(entry);
    });
    for (const auto& copy : copies) file_system(run).remove_own_file(directory(run) + copy);
}

}  // namespace

void finish_last_run(Generator& run) {
    remove_unfinished_record(run);
    // The run's first look into the directory: one that cannot be read at
    // all holds no nodelist for it.
    const files::LoadedRecord loaded = frame::value_or_fail(host_of(run), files::load_record(run.work_area, true),
                                                            "\nNodelist not found!\n", directory(run));
    const std::string& why = loaded.why;
    const files::Record& last = loaded.record;
    switch (loaded.found) {
    case files::Found::none: remove_unfinished_list(run); return;
    case files::Found::unreadable: {
        frame::Details details = frame::with_hint(
            file_system(run), {why, "the record of a run of korven that was cut short"}, loaded.failure);
        details.push_back(std::string(damaged_record_hint));
        fail(frame::not_read(files::record_name), details);
    }
    case files::Found::foreign:
        // Whose it is and who may remove it: in a directory where only a
        // file's owner may, the operator cannot.
        fail(frame::not_read(files::record_name),
             frame::with_hint(file_system(run),
                              {why,
                               "korven finishes only a record that a run of its own user wrote: run korven as the "
                               "user it belongs to; if no run of korven wrote it, delete it"},
                              host::Status::failure(host::FailureKind::another_users, "another user's file"),
                              files::make_path(run.work_area, files::record_name)));
    case files::Found::damaged: fail_damaged_record(directory(run), why);
    case files::Found::record: break;
    }
    const Way way = way_to_finish(run.work_area, last);
    std::vector<std::string> lying;  // the used files still there
    if (way != Way::back)
        for (const auto& name : last.used)
            if (entry_lies_there(run, name, frame::not_deleted(name))) lying.push_back(name);
    const std::vector<Unfinished> left =
        frame::value_or_fail(host_of(run), finish_record(file_system(run), directory(run), last, way),
                             frame::not_read(files::record_name), directory(run));
    std::erase_if(lying, [&](const auto& name) {
        if (entry_lies_there(run, name, frame::not_deleted(name))) return false;
        say(host_of(run), "  " + name + " deleted: the last run of korven used it up and left it\n");
        return true;
    });
    if (!left.empty()) {
        const std::string messages = unfinished_text(left);
        if (lying.empty() || !entry_lies_there(run, last.new_nodelist, messages)) fail(messages);
        fail(messages, {used_files_stay});
    }
    say(host_of(run), way == Way::back ? "  the last run of korven is taken back: the directory is as before it\n"
                                       : "  the last run of korven is completed: " + last.new_nodelist +
                                             " is in place and what it used up is deleted\n");
    remove_unfinished_list(run);
    // Carried forward, the killed run's step is this run's first.
    if (way != Way::back) {
        ++run.steps_made;
        run.list_now = last.new_nodelist;
        note_made(run, last.new_nodelist.substr(last.new_nodelist.size() - 3));
    }
}

void next_day_number(Generator& run) {
    auto candidates = next_day_candidates(run.old_nodelist.day_number);
    int chosen = candidates.front();
    for (int day : candidates) {
        if (nodediff_lies_there(run, run.work_area.diff_stem + day_number_text(day))) {
            chosen = day;
            break;
        }
    }
    run.day_number = day_number_text(chosen);
    run.nodediff_name = run.work_area.diff_stem + run.day_number;
    run.new_nodelist_name = run.work_area.list_stem + run.day_number;
}

void find_old_nodelist(Generator& run) {
    // Before anything changes: which file the old nodelist is must be plain.
    const std::string& old_name = run.old_nodelist.nodelist_name;
    run.old_path = files::input_path(run.work_area, old_name, frame::not_found(old_name));
}

void find_chained_nodediff(Generator& run) {
    std::vector<LaterNodediff> later = find_later_nodediffs(run.work_area, leading_number(run.old_nodelist.day_number),
                                                            first_line_of_file(file_system(run), run.old_path));
    run.later_nodediffs = without_the_weeks_own(run, later);
    run.later_searched = true;
    // The week's own nodediff is the step when it chains, or when none does
    // (its sequence check then says why); a nearer one that chains wins
    // over one that does not, as a network that publishes daily needs.
    const bool week_chains = std::any_of(later.begin(), later.end(), [&](const LaterNodediff& found) {
        return found.chains && is_the_weeks_own(run, found.name);
    });
    if (week_chains) return;
    for (const LaterNodediff& found : later) {
        if (!found.chains) continue;
        run.day_number = day_number_text(found.day);
        run.nodediff_name = run.work_area.diff_stem + run.day_number;
        run.new_nodelist_name = run.work_area.list_stem + run.day_number;
        run.later_nodediffs = without_the_weeks_own(run, later);
        return;
    }
}

namespace {

// Has the archive unpacked: every file its members' names would replace
// waits aside until the run is decided, and a file whose member the
// unpacker did not write comes back at once.
void unpack_archive(Generator& run, char kind, const std::string& path) {
    run.archive_entry = path.substr(directory(run).size());
    const char* unpacker = kind == 'Z' ? "pkunzip" : "pkunpak";
    // Without its unpacker the run stops here, before anything has changed.
    if (!host_of(run).find_program(unpacker))
        fail("\n" + run.archive_entry + " not unpacked!\n",
             {std::string(unpacker) + " not found: it is looked for " +
                  host_of(run).program_lookup_places(program_texts().manual),
              "keep the suite's programs together, as they were installed"});
    run.record.unpacking = true;
    // Listed where it lies, so that what it holds stops the run before
    // anything is made; then listed again as copied.
    run.record.members = names_to_unpack(run, path, kind);
    const std::string copy = copy_archive(run, path);
    if (const auto copied = archive_member_names(file_system(run), copy, kind);
        !copied || !copied->whole || copied->names != run.listed_members)
        fail("\n" + run.archive_entry + " not unpacked!\n",
             {frame::shown_path(path) + ": changed while korven copied it",
              "an archive still arriving is whole once it has come: run korven again then"});
    const std::string command_line = unpack_command_line(kind, copy, directory(run));
    run.record.archive = run.archive_entry;
    if (!set_aside(run, run.record.members, "\n" + run.archive_entry + " not unpacked!\n")) save(run);
    say(host_of(run), "\n" + frame::shown(command_line));
    std::vector<std::string> words{kind == 'Z' ? "-o" : "-r", copy};
    if (!directory(run).empty()) words.push_back(directory(run));
    const std::string unpacker_failure = run_unpacker(host_of(run), unpacker, words);
    if (host::Status removed = remove_archive_copy(run); !removed)
        fail("\n" + run.archive_entry + " not unpacked!\n",
             frame::with_hint(file_system(run),
                              {frame::path_and_reason(run.copy_path, removed),
                               "korven's copy of the archive, which goes once the unpacker has ended"},
                              removed));
    keep_a_changed_archive(run, path);
    // An unpacker that was killed leaves its last member half-written
    // under a temporary name: it goes with the unpacker. One that another
    // unpacker still writes stays.
    files::remove_abandoned(file_system(run), directory(run), files::member_temporary_name);
    run.record.added = frame::value_or_fail(host_of(run), unpacker_files(file_system(run), directory(run), run.record),
                                            frame::not_read(files::record_name), directory(run));
    // What the unpacker did not finish is taken back whole: a member left
    // out is lost once -d deletes the archive.
    const std::string not_unpacked = "\n" + run.archive_entry + " not unpacked!\n";
    if (!unpacker_failure.empty()) fail(not_unpacked, {unpacker_failure});
    for (const auto& member : run.listed_members)
        if (std::none_of(run.record.added.begin(), run.record.added.end(),
                         [&](const std::string& added) { return names::same_dos_name(added, member); }))
            fail(not_unpacked, {frame::shown_path(directory(run) + member) +
                                    ": a member of the archive, which the unpacker did not write",
                                "the unpacker's own words stand above"});
    bring_back_unwritten(run);
    // A member over the old nodelist leaves the one that was found, aside, the one applied.
    const std::string old_entry = run.old_path.substr(directory(run).size());
    for (const auto& [hidden, own] : run.record.set_aside)
        if (own == old_entry) run.old_aside_path = directory(run) + hidden;
    // The members stay listed: the record's files added are among them.
    run.record.unpacking = false;
    save(run);
}

}  // namespace

void unpack_nodediff(Generator& run) {
    if (run.full_list_kind != 0) {
        unpack_archive(run, run.full_list_kind, directory(run) + run.archive_entry);
        return;
    }
    run.unpacked_name = run.nodediff_name;
    for (char kind : {'Z', 'A'}) {
        run.archive_name = archive_name(run.nodediff_name, kind);
        // The archive's name answers to one file or the run stops here,
        // before anything has changed.
        auto path = files::find_path(run.work_area, run.archive_name, frame::not_found(run.archive_name));
        if (!path) continue;
        // The unpacker's files are the ones used, whatever the case of their
        // names; what lay there under those names waits aside until the
        // unpacker has ended.
        unpack_archive(run, kind, *path);
        return;
    }
}

void announce(const Generator& run) {
    const std::string& used = run.full_list_kind != 0 ? run.archive_name : run.nodediff_name;
    say(host_of(run), "\n" + run.old_nodelist.nodelist_name + "+" + used + "=" + run.new_nodelist_name + "\n");
}

NewList::NewList(host::Host& fs, const std::string& dir_prefix) : file(fs, dir_prefix, temporary_name) {}

host::Status NewList::open() {
    if (host::Status opened = file.open(); !opened) return opened;
    sink.emplace(file.file());
    checked.emplace(*sink);
    writer.emplace(*checked);
    return {};
}

namespace {

// Creates the new nodelist's hidden file, or ends the run with the message.
void open_new_list(Generator& run, const std::string& not_opened) {
    run.new_list = std::make_unique<NewList>(file_system(run), directory(run));
    if (host::Status opened = run.new_list->open(); !opened)
        fail(not_opened, frame::with_hint(file_system(run),
                                          {run.new_list->file.why_not_open(opened),
                                           "the new nodelist is written there first, then renamed"},
                                          opened, run.new_list->file.path()));
}

}  // namespace

void open_generator_files(Generator& run) {
    const std::string& old_open_path = run.old_aside_path.empty() ? run.old_path : run.old_aside_path;
    auto old_file = files::open_when_free(file_system(run), old_open_path, run.old_nodelist.nodelist_name);
    if (!old_file) files::fail_nodelist_not_opened(run.work_area, run.old_nodelist, run.old_path, old_file.status());
    run.old_list = std::make_unique<Input>(std::move(*old_file));
    run.diff_path = files::input_path(run.work_area, run.nodediff_name, frame::not_found(run.nodediff_name));
    auto diff_file = files::open_when_free(file_system(run), run.diff_path, run.nodediff_name);
    if (!diff_file && diff_file.status().kind() == host::FailureKind::link)
        fail(frame::not_read(run.nodediff_name), {frame::path_and_reason(run.diff_path, diff_file.status())});
    if (!diff_file)
        fail(frame::not_found(run.nodediff_name), nodediff_not_found_details(run, run.diff_path, diff_file.status()));
    run.nodediff = std::make_unique<Input>(std::move(*diff_file));
    run.record.used = {old_open_path.substr(directory(run).size()), run.diff_path.substr(directory(run).size())};

    // The new nodelist takes the place of every file that answers to its
    // name; they wait aside until it is in place. Anything else of that
    // name cannot be replaced.
    const std::string not_opened = frame::not_opened(run.new_nodelist_name);
    // No member answers to a nodelist's name: nothing of it is the unpacker's.
    set_aside(run, {run.new_nodelist_name}, not_opened);
    open_new_list(run, not_opened);
}

namespace {

// The run ends on a failed read or write of one of the step's streams,
// with the failure its file gave.
[[noreturn]] void old_list_not_read(const Generator& run) {
    fail(frame::not_read(run.old_nodelist.nodelist_name),
         {frame::path_and_reason(run.old_path, run.old_list->source.failure())});
}
[[noreturn]] void nodediff_not_read(const Generator& run) {
    fail(frame::not_read(run.nodediff_name), {frame::path_and_reason(run.diff_path, run.nodediff->source.failure())});
}
[[noreturn]] void new_list_not_written(const Generator& run) {
    fail(frame::not_written(run.new_nodelist_name),
         frame::reason_details(host_of(run), run.new_list->file.path(), run.new_list->sink->failure()));
}

}  // namespace

void check_sequence(Generator& run) {
    text::Line old_first, diff_first;
    const std::string& old_path = run.old_path;
    const std::string& diff_path = run.diff_path;
    bool old_read = run.old_list->reader.read_line(old_first);
    if (run.old_list->reader.failed()) old_list_not_read(run);
    bool diff_read = run.nodediff->reader.read_line(diff_first);
    if (run.nodediff->reader.failed()) nodediff_not_read(run);
    if (old_read != diff_read || !(old_first == diff_first))
        fail("files not in sequence!\n",
             {first_line_detail(old_path, old_read, old_first), first_line_detail(diff_path, diff_read, diff_first),
              "the nodediff applies to the nodelist whose first line it copies"});
    if (host::Status rewound = run.old_list->file->rewind(); !rewound)
        fail(frame::not_read(run.old_nodelist.nodelist_name), {frame::path_and_reason(old_path, rewound)});
    run.old_list->checked.restart();
    run.old_list->reader.restart();  // the apply reads the old list from its start
}

void apply_nodediff(Generator& run) {
    switch (apply_commands(host_of(run), run.nodediff->reader, run.old_list->reader, *run.new_list->writer, run.spinner,
                           {run.old_nodelist.nodelist_name, run.nodediff_name, run.new_nodelist_name, run.diff_path},
                           run.nodediff->checked)) {
    case Broken::nothing: return;
    case Broken::old_nodelist: old_list_not_read(run);
    case Broken::nodediff: nodediff_not_read(run);
    case Broken::new_nodelist: new_list_not_written(run);
    }
}

void complete_new_nodelist(Generator& run) {
    const std::string not_written = frame::not_written(run.new_nodelist_name);
    // A full list is copied as it came, its end byte or none with it.
    files::PendingFile& new_file = run.new_list->file;
    if (run.full_list_kind == 0) run.new_list->writer->write_raw("\x1A");
    if (!run.new_list->writer->flush()) new_list_not_written(run);
    if (run.full_list_kind == 0)
        check_new_crc(run.old_list->checked, *run.new_list->checked,
                      {run.old_nodelist.nodelist_name, run.nodediff_name, run.new_nodelist_name});
    auto new_size = new_file.file().size();
    if (!new_size) fail(not_written, frame::reason_details(host_of(run), new_file.path(), new_size.status()));
    if (host::Status finished = new_file.finish(); !finished)
        fail(not_written, frame::reason_details(host_of(run), new_file.path(), finished));
    run.old_list.reset();
    run.nodediff.reset();

    // The commit: from the moment the record says so, the run goes forwards,
    // and a run cut short is completed by the next one.
    files::Record commit = run.record;
    commit.committed = true;
    commit.new_nodelist = run.new_nodelist_name;
    commit.new_size = *new_size;
    for (const auto& [hidden, own] : run.record.set_aside) commit.used.push_back(hidden);
    if (run.delete_archive && !run.archive_entry.empty() && !run.archive_changed)
        commit.used.push_back(run.archive_entry);
    // Every rename and removal the commit stands on, the files set aside
    // above all, is on disk before it: else a power cut could keep the
    // commit and lose a file's move out of the new list's way.
    if (host::Status synced = file_system(run).sync_directory(directory(run)); !synced)
        fail(not_written, frame::with_hint(file_system(run), {frame::path_and_reason(directory(run), synced)}, synced));
    save(run, commit);
    if (host::Status placed = new_file.put_in_place(run.new_nodelist_name); !placed) {
        frame::Details details =
            frame::reason_details(host_of(run), files::make_path(run.work_area, run.new_nodelist_name), placed);
        // Not in place: back to taking every change back, on disk first.
        if (!save_record(file_system(run), directory(run), run.record)) run.record_abandoned = true;
        fail(not_written, details);
    }
    run.record = commit;
}

bool next_step_lies_there(const Generator& run) {
    return run.steps_made == 0 || run.full_list_kind != 0 || nodediff_lies_there(run, run.nodediff_name) ||
           !run.later_nodediffs.empty();
}

void make_step(Generator& run) {
    unpack_nodediff(run);
    announce(run);
    if (run.full_list_kind != 0) {
        check_full_list(run);
    } else {
        open_generator_files(run);
        check_sequence(run);
        apply_nodediff(run);
    }
    complete_new_nodelist(run);
    delete_input_files(run);
}

void bring_list_up_to_date(Generator& run) {
    hold_nodelist_directory(run);
    finish_last_run(run);
    while (!(run.one_step && run.steps_made > 0)) {
        const bool glyph_shown = run.spinner.shown();
        static_cast<Step&>(run) = Step{};
        files::find_newest_nodelist(run.work_area, run.old_nodelist);
        next_day_number(run);
        find_old_nodelist(run);
        find_chained_nodediff(run);
        find_full_list(run);
        if (!next_step_lies_there(run)) return;
        // A list this run has made already: archives kept from a year ago
        // would take it round the year again.
        if (made_already(run, run.day_number)) return;
        // The last step's glyph goes: its line is done.
        if (glyph_shown) say(host_of(run), "\b \b");
        make_step(run);
        ++run.steps_made;
        run.list_now = run.new_nodelist_name;
        note_made(run, run.day_number);
    }
}

void tell_steps_kept(const Generator& run, frame::Details& details) {
    if (run.steps_made == 0) return;
    details.push_back("this run made " + std::to_string(run.steps_made) +
                      (run.steps_made == 1 ? " step before: it stays, " : " steps before: they stay, ") + run.list_now +
                      " is the newest nodelist now");
}

void delete_input_files(Generator& run) {
    // The record stays while a used file does: teblon and mirask take the
    // new list meanwhile, also where the old one has the greater day number.
    if (auto left = delete_used_files(file_system(run), directory(run), run.record); !left.empty())
        fail(unfinished_text(left), {used_files_stay});
    if (auto stays = remove_record(file_system(run), directory(run))) fail(unfinished_text({*stays}));
}

namespace {

// The day number of the full list in the archive, read from its one
// member's name: the base name of the nodelists with a day number that
// ends in the archive's two digits and is newer than the old list's. Ends
// the run, before anything has changed, when the archive holds no such
// list.
std::string full_list_day(const Generator& run, const std::string& path, char kind) {
    const MemberNames members = listed_members(run, path, kind);
    auto refuse = [&](const std::string& why) {
        fail("\n" + run.archive_entry + " not unpacked!\n",
             {frame::shown_path(path) + ": " + why,
              "a full nodelist's archive holds one member, the nodelist of the day whose last two digits it is "
              "named with"});
    };
    if (!members.whole) refuse("damaged, its members cannot be listed");
    if (members.names.size() != 1)
        refuse("it holds " + std::to_string(members.names.size()) + " members, not one full nodelist");
    const std::string& member = members.names.front();
    // The unpackers stop at a member's recorded size: so no more is unpacked.
    if (members.sizes.front() > largest_full_list)
        refuse("its member " + frame::printable(member) + " is " + std::to_string(members.sizes.front()) +
               " bytes, more than the " + std::to_string(largest_full_list >> 20) + " MiB that no nodelist reaches");
    const std::string& stem = run.work_area.list_stem;
    const std::string shown = frame::printable(member);
    if (member.size() != stem.size() + 3 || !names::same_dos_name(member.substr(0, stem.size()), stem) ||
        !std::all_of(member.end() - 3, member.end(), text::is_digit) || member.substr(stem.size()) == "000" ||
        member.substr(stem.size()) > "366")
        refuse("its member " + shown + " is no " + stem + "NNN");
    std::string day = member.substr(stem.size());
    if (!names::same_dos_name(day.substr(1), run.archive_entry.substr(run.archive_entry.size() - 2)))
        refuse("its member " + shown + " is the list of day " + day +
               ", whose last two digits its name does not carry");
    const int later = days_on(leading_number(run.old_nodelist.day_number), leading_number(day));
    if (later == 0 || later > farthest_step)
        refuse("its member " + shown + " is no newer list than " + run.old_nodelist.nodelist_name);
    return day;
}

}  // namespace

void find_full_list(Generator& run) {
    // The next week's nodediff wins; a full list replaces only a list that lies there.
    if (nodediff_lies_there(run, run.nodediff_name) ||
        entries_named(run, run.old_nodelist.nodelist_name, frame::not_found(run.nodediff_name)).empty())
        return;
    std::vector<std::string> archives;
    const host::Status listed =
        names::find_files(file_system(run), directory(run), run.work_area.list_stem + "*", [&](std::string_view name) {
            const std::string_view extension = name.substr(name.find('.') + 1);
            if (extension.size() == 3 && std::string_view("ZzAa").find(extension[0]) != std::string_view::npos &&
                text::is_digit(extension[1]) && text::is_digit(extension[2]))
                archives.emplace_back(name);
        });
    // The newest within reach. The days on are the member's, across the turn
    // of the year; where no member tells, the nearest day the two digits fit.
    std::string newest;
    int latest = 0;
    const int from = leading_number(run.old_nodelist.day_number);
    for (const std::string& name : archives) {
        const char kind = static_cast<char>(name[run.work_area.list_stem.size()] & ~0x20);
        const auto day = full_list_member_day(run.work_area, directory(run) + name, kind);
        const int later =
            day ? days_on(from, *day)
                : (leading_number(name.substr(run.work_area.list_stem.size() + 1)) - from % 100 + 100) % 100;
        if (later <= farthest_step && later > latest) {
            latest = later;
            newest = name;
        }
    }
    if (!listed) fail(frame::not_found(run.nodediff_name), frame::reason_details(host_of(run), directory(run), listed));
    if (newest.empty()) return;
    run.archive_name = names::lower_case(newest);
    // The archive's name answers to one file or the run stops here.
    const auto path = files::find_path(run.work_area, run.archive_name, frame::not_found(run.archive_name));
    if (!path) return;  // gone since the listing
    run.archive_entry = path->substr(directory(run).size());
    const char kind = run.archive_name[run.work_area.list_stem.size()] == 'z' ? 'Z' : 'A';
    run.day_number = full_list_day(run, *path, kind);
    run.full_list_kind = kind;
    run.new_nodelist_name = run.work_area.list_stem + run.day_number;
    run.unpacked_name = run.new_nodelist_name;
}

namespace {

// Hands the bytes read from the input to the new list and returns how many
// there were, 0 at the end; the run ends when either fails.
std::size_t copy_block(Generator& run, host::File& input, const std::string& input_path, unsigned char* block,
                       std::size_t size) {
    const auto n = input.read(block, size);
    if (!n) fail(frame::not_read(run.new_nodelist_name), {frame::path_and_reason(input_path, n.status())});
    files::PendingFile& new_file = run.new_list->file;
    if (*n > 0)
        if (host::Status written = new_file.file().write_all(block, *n); !written)
            fail(frame::not_written(run.new_nodelist_name),
                 frame::reason_details(host_of(run), new_file.path(), written));
    return *n;
}

}  // namespace

void check_full_list(Generator& run) {
    const std::string& name = run.new_nodelist_name;
    auto& added = run.record.added;
    const auto unpacked =
        std::find_if(added.begin(), added.end(), [&](const auto& entry) { return names::same_dos_name(entry, name); });
    if (unpacked == added.end())
        fail(frame::not_found(name),
             {frame::shown_path(directory(run) + run.archive_entry) + ": unpacking it left no " + name});
    const std::string unpacked_path = directory(run) + *unpacked;
    auto opened = files::open_when_free(file_system(run), unpacked_path, name);
    if (!opened) fail(frame::not_read(name), {frame::path_and_reason(unpacked_path, opened.status())});
    host::FilePtr input = std::move(*opened);
    run.record.used = {run.old_path.substr(directory(run).size())};
    open_new_list(run, frame::not_opened(name));

    // The list is copied as it came, and checked on the way as teblon
    // checks it, and for what makes it a full nodelist; the copy stops at
    // the size no nodelist reaches.
    const std::string hint =
        "unpacked from " + run.archive_entry + ", it is no whole nodelist: fetch the archive again";
    constexpr std::size_t block_size = 64 * 1024;
    static_assert(block_size > text::line_capacity);
    auto block = std::make_unique<unsigned char[]>(block_size);
    crc::ListCrc list;
    std::uint64_t copied = 0;
    auto copy = [&](unsigned char* at, std::size_t size) {
        const std::size_t n = copy_block(run, *input, unpacked_path, at, size);
        if ((copied += n) > largest_full_list) fail("FAILED CHECK!\n", {full_list_too_large(unpacked_path), hint});
        list.take(at, n);
        return n;
    };
    std::size_t used = 0;
    for (std::size_t n = 1; n > 0 && used <= text::line_capacity;)
        used += n = copy(block.get() + used, block_size - used);
    const text::RawLine first = text::first_raw_line(reinterpret_cast<const char*>(block.get()), used);
    // With no first line, nothing names a CRC: that is no nodelist.
    if (!first.has_end)
        fail("FAILED CHECK!\n", {frame::shown_path(unpacked_path) + ": no first line names its CRC", hint});
    while (copy(block.get(), block_size) > 0) {}
    input->close();  // read-only: nothing can be lost
    input.reset();
    if (const std::string fault = full_list_fault(list); !fault.empty())
        fail("FAILED CHECK!\n", {frame::shown_path(unpacked_path) + ": " + fault, hint});
    // The unpacked file goes now: the new list takes its name, in lower case.
    if (host::Status removed = file_system(run).remove_file(unpacked_path); !removed)
        fail(frame::not_written(name), frame::reason_details(host_of(run), unpacked_path, removed));
    added.erase(unpacked);
}

const frame::ProgramTexts& program_texts() { return texts; }

}  // namespace korven
