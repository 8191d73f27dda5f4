#include "common/work_area.h"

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
    return host::existing_path(area.directory_prefix, name);
}

std::string lookup_path(const WorkArea& area, std::string_view name) {
    return find_path(area, name).value_or(make_path(area, name));
}

}  // namespace frame
