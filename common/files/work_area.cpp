#include "common/files/work_area.h"

#include <chrono>

#include "common/names/dos_names.h"
#include "common/frame/frame.h"
#include "common/names/nodelist_names.h"
#include "platform/host.h"

namespace files {

host::Status wait_while_held(host::Host& fs, std::string_view name, const std::function<host::Status()>& attempt) {
    host::Status result = attempt();
    if (result || result.kind() != host::FailureKind::held) return result;
    const auto patience = fs.held_file_patience();
    const auto seconds = (patience.count() + 999) / 1000;
    frame::say(fs, "\b  waiting for " + std::string(name) + ", which another program holds open, up to " +
                       (seconds == 60 ? std::string("a minute") : std::to_string(seconds) + " s") + "\n");
    const auto until = fs.now() + patience;
    for (auto left = until - fs.now(); left.count() > 0; left = until - fs.now()) {
        fs.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(250))));
        result = attempt();
        if (result || result.kind() != host::FailureKind::held) return result;
    }
    return attempt();  // once more: reported with the reason of that attempt
}

host::Result<host::FilePtr> open_when_free(host::Host& fs, const std::string& path, std::string_view name) {
    std::optional<host::Result<host::FilePtr>> opened;
    wait_while_held(fs, name, [&] {
        opened.emplace(fs.open_for_reading(path));
        return *opened ? host::Status{} : opened->status();
    });
    return std::move(*opened);
}

std::string why_no_base_name(std::string_view value) {
    if (value.size() > 8) return "more than 8 characters";
    for (char c : value) {
        if (c == '.') return "a base name holds no dot";
        if (!names::is_dos_name_character(static_cast<unsigned char>(c)))
            return frame::printable(std::string_view(&c, 1)) + " is no character of a DOS name";
    }
    // mirask names an extract so: its lists or nodediffs and the extracts
    // would meet under one name, and an extract replace a list.
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::size_t underscore = value.find('_');
    if (underscore != std::string_view::npos && digits(value.substr(0, underscore)) &&
        digits(value.substr(underscore + 1)))
        return "digits, _ and digits, the name mirask gives an extract (2_5020.NNN for net 2:5020), which would be "
               "written over such a file";
    return "";
}

namespace {

// The stem from the variable's value, the default when it is unset or
// empty; a value that is no base name ends the run.
std::string stem_from(host::Host& host, const char* variable, std::string_view fallback, const char* files) {
    const std::string value = host.environment(variable).value_or("");
    if (value.empty()) return std::string(fallback);
    if (std::string why = why_no_base_name(value); !why.empty())
        frame::fail("\n" + std::string(variable) + " not valid!\n",
                    {std::string(variable) + "=" + frame::printable(value) + ": " + why,
                     std::string("the base name of the ") + files +
                         ": 1 to 8 characters a DOS name may hold, without the dot and the day number"});
    return names::lower_case(value + ".");
}

}  // namespace

void init_work_area(WorkArea& area, host::Host& host) {
    area.run_host = &host;
    area.directory_prefix =
        frame::directory_prefix_of(host.environment("TAVO").value_or(""), host::directory_separator());
    area.list_stem = stem_from(host, "TAVO_LIST", names::nodelist_stem, "nodelists (nodelist for nodelist.NNN)");
    area.diff_stem = stem_from(host, "TAVO_DIFF", names::nodediff_stem, "nodediffs (nodediff for nodediff.NNN)");
    // One base name for both would make a nodediff and the list it builds
    // one file: the variable set last in the pair is the one to mend.
    if (area.list_stem == area.diff_stem) {
        const bool diff_set = !host.environment("TAVO_DIFF").value_or("").empty();
        const char* variable = diff_set ? "TAVO_DIFF" : "TAVO_LIST";
        frame::fail(
            "\n" + std::string(variable) + " not valid!\n",
            {std::string(variable) + "=" + frame::printable(host.environment(variable).value_or("")) + ": " +
             (diff_set ? "the nodelists' base name too (TAVO_LIST)" : "the nodediffs' base name too (TAVO_DIFF)") +
             ", so a nodediff and the list it builds would be one file"});
    }
}

std::string make_path(const WorkArea& area, std::string_view name) { return area.directory_prefix + std::string(name); }

std::optional<std::string> find_path(const WorkArea& area, std::string_view name, std::string_view message) {
    const auto entries =
        frame::value_or_fail(area.host(), names::list_entries_named(area.file_system(), area.directory_prefix, name),
                             std::string(message), area.directory_prefix);
    if (entries.empty()) return std::nullopt;
    if (entries.size() > 1) {
        std::string names;
        for (std::size_t i = 0; i < entries.size(); ++i)
            names += (i == 0                    ? ""
                      : i + 1 == entries.size() ? " and "
                                                : ", ") +
                     frame::shown_path(make_path(area, entries[i].name));
        // Not "not found": it was, more than once, and the choice is the
        // operator's. The headline keeps the line breaks the caller's has.
        const std::string_view breaks = message.substr(0, message.find_first_not_of('\n'));
        frame::fail(std::string(breaks) + std::string(name) + " is " + std::to_string(entries.size()) + " files!\n",
                    {names + ": more than one file of that name"});
    }
    return make_path(area, entries.front().name);
}

std::string input_path(const WorkArea& area, std::string_view name, std::string_view message) {
    // A name nothing answers to still gets a path, so that the caller's open can fail with the
    // system's reason. An ambiguous name does not come this far: find_path has ended the run.
    return find_path(area, name, message).value_or(make_path(area, name));
}

}  // namespace files
