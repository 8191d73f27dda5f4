/*
 * Scans the files that match the nodelist stem and keeps the greatest extension that starts with a
 * digit, then builds the list's name from it.
 */
#include "common/nodelist_names.h"

#include "common/dos_names.h"
#include "common/frame.h"

namespace frame {

bool is_newer_day_number(std::string_view extension, std::string_view held) {
    if (extension.empty() || extension[0] < '0' || extension[0] > '9') return false;
    // string_view compares bytes as unsigned char, as strcmp does
    return extension > held;
}

void find_newest_nodelist(const WorkArea& area, NewestNodelist& newest) {
    bool any = false;
    find_files(area.directory_prefix, std::string(nodelist_stem) + "*", [&](std::string_view name) {
        any = true;
        auto dot = name.find('.');
        std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        // The order is that of text: with "000" held, "053" wins, "360" then beats it, and "Z53"
        // is refused for its first character.
        if (is_newer_day_number(extension, newest.day_number)) newest.day_number = std::string(extension);
    });
    if (!any) fail("\nNodelist not found!\n");
    newest.nodelist_name = std::string(nodelist_stem) + newest.day_number;
}

}  // namespace frame
