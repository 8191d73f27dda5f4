#include "common/work_area.h"

#include "common/dos_names.h"
#include "platform/host.h"

namespace frame {

std::string directory_prefix_of(std::string_view tavo, char separator) {
    std::string prefix(tavo);
    if (!prefix.empty() && prefix.back() != separator) prefix += separator;
    return prefix;
}

void init_work_area(WorkArea& area) {
    area.directory_prefix =
        directory_prefix_of(host::environment("TAVO").value_or(""), host::directory_separator());
}

std::string make_path(const WorkArea& area, std::string_view name) {
    return area.directory_prefix + std::string(name);
}

std::optional<std::string> find_path(const WorkArea& area, std::string_view name) {
    auto entries = entries_named(area.directory_prefix, name);
    if (entries.empty()) return std::nullopt;
    for (const auto& entry : entries)
        if (entry == name) return make_path(area, entry);
    return make_path(area, entries.front());
}

std::string lookup_path(const WorkArea& area, std::string_view name) {
    return find_path(area, name).value_or(make_path(area, name));
}

}  // namespace frame
