// The nodelist directory and the composition of paths in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace frame {

struct WorkArea {
    // TAVO's value with the host's separator after it, or empty for the
    // current directory.
    std::string directory_prefix;
};

// Takes the directory prefix from TAVO.
void init_work_area(WorkArea& area);

// The directory prefix from a value of TAVO (unset and empty alike).
std::string directory_prefix_of(std::string_view tavo, char separator);

// The directory prefix followed by the bare file name.
std::string make_path(const WorkArea& area, std::string_view name);

// The path of an existing file of that bare name, its case aside; nothing
// when there is none.
std::optional<std::string> find_path(const WorkArea& area, std::string_view name);

// The path to open, test or delete a bare name by: the existing file of that
// name in any case, else make_path's.
std::string lookup_path(const WorkArea& area, std::string_view name);

}  // namespace frame
