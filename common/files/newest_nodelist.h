// The lookup of the newest nodelist in the nodelist directory, and its
// opening.
#pragma once

#include <string>

#include "common/files/work_area.h"
#include "common/names/nodelist_names.h"
#include "platform/file_system.h"

namespace files {

// Fills day number and name of the newest nodelist, of the work area's base
// name, among the files that are not marked hidden or system; ends the run
// with "\nNodelist not found!\n" when no file matches that base name and
// ".*" at all, its
// details saying why. The inputs that korven's committed record names as
// used up do not count once its new list lies there: a run cut short
// before its deletions leaves the old list beside the new one, and at the
// turn of the year the old one has the greater day number.
void find_newest_nodelist(const WorkArea& area, names::NewestNodelist& newest);

// Opens the newest nodelist that the lookup chose, by the path it answers
// to, which path gets. One that is gone by then (korven deletes a used list
// as it finishes) is looked for once more: the newest list of then is
// opened, newest says which, and a line of detail tells of the change.
// Ends the run as fail_nodelist_not_opened does when the open fails.
host::FilePtr open_newest_nodelist(const WorkArea& area, names::NewestNodelist& newest, std::string& path);

// Ends the run with "%s not found!\n" for the newest nodelist that could not
// be opened by that path: the path and the open's failure, and when the
// directory holds no nodelist with a day number, what it holds instead. A
// link there is "%s not read!\n" instead: it was found, and is refused.
[[noreturn]] void fail_nodelist_not_opened(const WorkArea& area, const names::NewestNodelist& newest,
                                           const std::string& path, const host::Status& failure);

}  // namespace files
