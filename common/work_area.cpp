/*
 * Builds the paths of files in one directory, whose prefix is taken from the environment variable
 * TAVO. The prefix is set once by init_work_area and then only joined to names or searched; left
 * unset, it means the current directory.
 */
#include "common/work_area.h"

#include "common/dos_names.h"
#include "common/frame.h"
#include "platform/host.h"

namespace frame {

std::string directory_prefix_of(std::string_view tavo, char separator) {
    std::string prefix(tavo);
    // An empty prefix gets no separator, which alone would name the root; "/nl" becomes "/nl/".
    if (!prefix.empty() && prefix.back() != separator) prefix += separator;
    return prefix;
}

void init_work_area(WorkArea& area) {
    area.directory_prefix = directory_prefix_of(host::environment("TAVO").value_or(""), host::directory_separator());
}

std::string make_path(const WorkArea& area, std::string_view name) { return area.directory_prefix + std::string(name); }

std::optional<std::string> find_path(const WorkArea& area, std::string_view name, std::string_view message) {
    auto entries = entries_named(area.directory_prefix, name);
    if (entries.empty()) return std::nullopt;
    if (entries.size() > 1) {
        std::string names;
        // Three matches read "a, b and c".
        for (std::size_t i = 0; i < entries.size(); ++i)
            names += (i == 0                    ? ""
                      : i + 1 == entries.size() ? " and "
                                                : ", ") +
                     host::full_path(make_path(area, entries[i].name));
        fail(std::string(message), {names + ": more than one file of that name"});
    }
    return make_path(area, entries.front().name);
}

// With no match the name is used as given, so the caller's open reports the missing file.
std::string input_path(const WorkArea& area, std::string_view name, std::string_view message) {
    return find_path(area, name, message).value_or(make_path(area, name));
}

}  // namespace frame
