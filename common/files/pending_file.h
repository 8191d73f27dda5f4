// The one way the suite creates a file: written under a hidden name of its
// writer's own, which no 8.3 name and so no operator's file and no lookup
// can have, and put under its final name only once it is complete, with the
// directory synced after the rename. Until then the final name still names
// whatever it named before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace frame {

class PendingFile {
public:
    // How the hidden name is chosen. fixed: the name itself, for a writer
    // that holds the directory's lock, so that a leftover of that name can
    // only be its own dead predecessor's and is removed first. unique: the
    // name followed by "." and a suffix of this run's own, for writers that
    // may run side by side; such a file is claimed for the run while it is
    // written, so that remove_abandoned takes only the leftovers of ended runs.
    enum class Naming { fixed, unique };

    // Creates the hidden file exclusively. is_open() tells whether that
    // worked.
    PendingFile(std::string dir_prefix, std::string_view hidden_name, Naming naming = Naming::fixed);
    ~PendingFile();  // removes the hidden file unless it was put in place
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool is_open() const { return file_.has_value(); }
    host::File& file() { return *file_; }
    const std::string& path() const { return path_; }
    // The detail line for a file that could not be created.
    std::string why_not_open() const;

    // Forces the bytes to stable storage and closes the file; false when
    // either fails.
    bool finish();

    // What put_in_place does when the directory cannot be synced after the
    // rename: take the file back out of the final name (a caller that set
    // aside what lay there can then put that back), or keep it there, where
    // it has already replaced whatever lay there before.
    enum class Unsynced { take_back, keep };

    // Renames the finished file to the bare final name and syncs the
    // directory. False when that fails; unless kept, nothing then lies
    // under the final name that this file put there.
    bool put_in_place(std::string_view final_name, Unsynced unsynced = Unsynced::take_back);

private:
    bool create_unique(std::string_view stem);

    std::string dir_prefix_;
    std::string hidden_name_;
    std::string path_;
    std::optional<host::File> file_;
    std::optional<host::File> claim_;  // held until the file is in place or gone
    bool placed_ = false;
};

// Removes every file that a run which has ended left under a unique hidden
// name of that stem (PendingFile::Naming::unique): what such a run never put
// in place. Files that running writers claim stay. A directory that cannot
// be listed is left as it is: nothing ever takes those names for anything.
void remove_abandoned(const std::string& dir_prefix, std::string_view stem);

// Removes every other regular file that answers to the bare name, whatever
// its case, once a file of exactly that name lies beside it: the name is then
// one file again. False when one could not be removed; its name goes to
// not_removed.
bool remove_other_cases(const std::string& dir_prefix, std::string_view name, std::string& not_removed);

// The detail line for a name that something other than a regular file
// holds (a directory, a FIFO): its full path and what stands there.
std::string not_a_file(const std::string& path);

}  // namespace frame
