#include "common/files/newest_nodelist.h"

#include <algorithm>
#include <vector>

#include "common/files/change_record.h"
#include "common/frame/frame.h"
#include "common/names/dos_names.h"
#include "common/text/decimal.h"
#include "platform/host.h"

namespace files {

namespace {

std::string_view extension_of(std::string_view name) {
    auto dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// A full nodelist as it is distributed, compressed: NODELIST.Z53 (ZIP) or
// nodelist.a53 (ARC).
char compressed_kind(std::string_view name) {
    std::string_view extension = extension_of(name);
    if (extension.size() != 3 || !text::is_digit(extension[1]) || !text::is_digit(extension[2])) return 0;
    if (extension[0] == 'Z' || extension[0] == 'z') return 'Z';
    if (extension[0] == 'A' || extension[0] == 'a') return 'A';
    return 0;
}

// Why a directory that could be read yields no nodelist: it holds none with a
// day number; a compressed full nodelist there is to be unpacked first.
frame::Details no_nodelist_details(const WorkArea& area) {
    const std::string directory = frame::shown_path(area.directory_prefix);
    frame::Details details{directory + " holds no " + area.list_stem + "NNN"};
    names::find_files(area.file_system(), area.directory_prefix, area.list_stem + "*", [&](std::string_view name) {
        char kind = compressed_kind(name);
        if (kind == 0) return;
        // A command the operator may type as it stands.
        std::string command = host::program_as_typed(kind == 'Z' ? "pkunzip" : "pkunpak") +
                              (kind == 'Z' ? " -o " : " -r ") + host::command_word(directory + std::string(name)) +
                              " " + host::command_word(directory);
        details.push_back(std::string(name) + " is a compressed full nodelist: unpack it there first (" + command +
                          ")");
    });
    return details;
}

// The files that are no list for a lookup while korven's record lies
// there. Those a committed record used up lie on only until its next run
// deletes them, once the new list lies there under its own name; a full
// list that a run not yet committed brings in is no list before the run has
// checked it. Any other record, or none that can be read, leaves every file
// in the count: korven's next run finishes that one or reports it. The
// used files are matched exactly, as korven wrote them: a list under
// another case of the new list's name is none of its.
struct NotCounted {
    std::vector<std::string> used;
    std::string full_list;  // every case of it

    bool excludes(std::string_view name) const {
        return std::find(used.begin(), used.end(), name) != used.end() ||
               (!full_list.empty() && names::same_dos_name(name, full_list));
    }
};

NotCounted not_counted(const WorkArea& area) {
    const std::string message = "\nNodelist not found!\n";
    const LoadedRecord loaded = frame::value_or_fail(area.host(), load_record(area), message, area.directory_prefix);
    if (loaded.found != Found::record) return {};
    const Record& record = loaded.record;
    // Another user's record of this user's lists is none of theirs to go by.
    if (!frame::value_or_fail(area.host(), record_vouched_for(area, record), message, area.directory_prefix)) return {};
    if (!record.committed) {
        for (const auto& member : record.members)
            if (is_nodelist_name(member, area.list_stem)) return {{}, member};
        return {};
    }
    const auto entries = frame::value_or_fail(
        area.host(), names::list_entries_named(area.file_system(), area.directory_prefix, record.new_nodelist), message,
        area.directory_prefix);
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const auto& entry) { return entry.name == record.new_nodelist && entry.is_regular_file; }))
        return {};
    return {record.used, {}};
}

}  // namespace

void find_newest_nodelist(const WorkArea& area, names::NewestNodelist& newest) {
    const NotCounted out = not_counted(area);
    bool any = false;
    std::string unmarked_path;  // a file whose marks could not be read
    host::Status unmarked;
    std::string hidden_day, hidden_name;  // the newest list marked hidden or system
    host::Status listed =
        names::find_files(area.file_system(), area.directory_prefix, area.list_stem + "*", [&](std::string_view name) {
            // As DOS searches plain files only: one marked hidden or system (on
            // Windows) is not seen at all.
            const std::string path = area.directory_prefix + std::string(name);
            auto hidden = area.file_system().is_hidden_or_system(path);
            if (!hidden && unmarked) {
                unmarked_path = path;
                unmarked = hidden.status();
            }
            if (!hidden) return;
            if (*hidden) {
                // Passed over, but not in silence: the newest such, which the
                // lookup would otherwise have taken.
                const std::string extension = names::lower_case(extension_of(name));
                if (!out.excludes(name) && names::is_newer_day_number(extension, hidden_day)) {
                    hidden_day = extension;
                    hidden_name = std::string(name);
                }
                return;
            }
            any = true;
            if (out.excludes(name)) return;
            // One name whatever its case: 07A and 07a are one day number, and
            // the names made from it are written in lower case.
            const std::string extension = names::lower_case(extension_of(name));
            if (names::is_newer_day_number(extension, newest.day_number)) newest.day_number = extension;
        });
    if (!listed)
        frame::fail("\nNodelist not found!\n", frame::reason_details(area.host(), area.directory_prefix, listed));
    if (!unmarked) frame::fail("\nNodelist not found!\n", frame::reason_details(area.host(), unmarked_path, unmarked));
    const std::string hidden_hint =
        hidden_name.empty() ? ""
                            : hidden_name +
                                  " is marked hidden or system, which no program of the suite takes: clear the "
                                  "marks with attrib -h -s " +
                                  host::command_word(host::full_path(area.directory_prefix + hidden_name));
    if (!any) {
        frame::Details details = no_nodelist_details(area);
        if (!hidden_hint.empty()) details.push_back(hidden_hint);
        frame::fail("\nNodelist not found!\n", details);
    }
    newest.nodelist_name = area.list_stem + newest.day_number;
    if (!hidden_hint.empty() && names::is_newer_day_number(hidden_day, newest.day_number))
        frame::say(area.host(), "  " + hidden_hint + "\n");
}

host::FilePtr open_newest_nodelist(const WorkArea& area, names::NewestNodelist& newest, std::string& path) {
    for (bool again = false;; again = true) {
        const std::string& name = newest.nodelist_name;
        path = input_path(area, name, frame::not_found(name));
        auto file = open_when_free(area.file_system(), path, newest.nodelist_name);
        if (file) return std::move(*file);
        if (again) fail_nodelist_not_opened(area, newest, path, file.status());
        const auto entries = names::list_entries_named(area.file_system(), area.directory_prefix, name);
        if (!entries || !entries->empty()) fail_nodelist_not_opened(area, newest, path, file.status());
        const names::NewestNodelist gone = newest;
        newest = names::NewestNodelist{};
        find_newest_nodelist(area, newest);
        if (newest.nodelist_name == gone.nodelist_name) fail_nodelist_not_opened(area, gone, path, file.status());
        frame::say(area.host(), "  " + gone.nodelist_name + " is gone, taken by another run: " + newest.nodelist_name +
                                    " is the newest now\n");
    }
}

void fail_nodelist_not_opened(const WorkArea& area, const names::NewestNodelist& newest, const std::string& path,
                              const host::Status& failure) {
    // It lies there, but is read through no link.
    if (failure.kind() == host::FailureKind::link)
        frame::fail(frame::not_read(newest.nodelist_name), {frame::path_and_reason(path, failure)});
    frame::Details details = frame::with_hint(area.file_system(), {frame::path_and_reason(path, failure)}, failure);
    bool any_day_number = false;
    names::find_files(area.file_system(), area.directory_prefix, area.list_stem + "*", [&](std::string_view name) {
        if (names::is_newer_day_number(extension_of(name), "")) any_day_number = true;
    });
    if (!any_day_number)
        for (auto& line : no_nodelist_details(area)) details.push_back(std::move(line));
    frame::fail(frame::not_found(newest.nodelist_name), std::move(details));
}

}  // namespace files
