// Nodelist and nodediff file names, their day numbers, and the lookup of the
// newest nodelist in the nodelist directory.
#pragma once

#include <string>
#include <string_view>

#include "common/files/work_area.h"
#include "platform/host.h"

namespace names {

// FidoNet's names, the default of every work area.
inline constexpr std::string_view nodelist_stem = "nodelist.";
inline constexpr std::string_view nodediff_stem = "nodediff.";

struct NewestNodelist {
    std::string day_number = "000";           // the extension, in lower case
    std::string nodelist_name = "nodelist.";  // completed with the day number
};

// Whether an extension counts as a day number, and whether it beats the one
// held: it begins with a digit and is greater as unsigned text.
bool is_newer_day_number(std::string_view extension, std::string_view held);

// Fills day number and name of the newest nodelist, of the work area's base
// name, among the files that are not marked hidden or system; ends the run
// with "\nNodelist not found!\n" when no file matches that base name and
// ".*" at all, its
// details saying why. The inputs that korven's committed record names as
// used up do not count once its new list lies there: a run cut short
// before its deletions leaves the old list beside the new one, and at the
// turn of the year the old one has the greater day number.
void find_newest_nodelist(const files::WorkArea& area, NewestNodelist& newest);

// Opens the newest nodelist that the lookup chose, by the path it answers
// to, which path gets. One that is gone by then (korven deletes a used list
// as it finishes) is looked for once more: the newest list of then is
// opened, newest says which, and a line of detail tells of the change.
// Ends the run as fail_nodelist_not_opened does when the open fails.
host::FilePtr open_newest_nodelist(const files::WorkArea& area, NewestNodelist& newest, std::string& path);

// Ends the run with "%s not found!\n" for the newest nodelist that could not
// be opened by that path: the path and the open's failure, and when the
// directory holds no nodelist with a day number, what it holds instead. A
// link there is "%s not read!\n" instead: it was found, and is refused.
[[noreturn]] void fail_nodelist_not_opened(const files::WorkArea& area, const NewestNodelist& newest,
                                           const std::string& path, const host::Status& failure);

}  // namespace names
