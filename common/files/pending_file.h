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

namespace files {

class PendingFile {
public:
    // How the hidden name is chosen. fixed: the name itself, for a writer
    // that holds the directory's lock, so that a leftover of that name can
    // only be its own dead predecessor's and is removed first, when it
    // belongs to the running user (another user's fails the open). unique: the
    // name followed by "." and a suffix of this run's own, for writers that
    // may run side by side; such a file is claimed for the run while it is
    // written, so that remove_abandoned takes only the leftovers of ended runs.
    enum class Naming { fixed, unique };

    // Names the hidden file; open() creates it.
    PendingFile(host::Host& fs, std::string dir_prefix, std::string_view hidden_name, Naming naming = Naming::fixed);
    ~PendingFile();  // removes the hidden file unless it was put in place
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the hidden file exclusively, in the file system; fails when
    // that fails.
    host::Status open();
    host::File& file() { return *file_; }
    const std::string& path() const { return path_; }
    // The detail line for a file that open() could not create, with the
    // failure it returned.
    std::string why_not_open(const host::Status& failure) const;

    // Forces the bytes to stable storage and closes the file; fails when
    // either fails.
    host::Status finish();

    // What put_in_place does when the directory cannot be synced after the
    // rename: take the file back out of the final name (a caller that set
    // aside what lay there can then put that back), or keep it there, where
    // it has already replaced whatever lay there before.
    enum class Unsynced { take_back, keep };

    // Renames the finished file to the bare final name and syncs the
    // directory. Fails when either fails; unless kept, nothing then lies
    // under the final name that this file put there.
    host::Status put_in_place(std::string_view final_name, Unsynced unsynced = Unsynced::take_back);
    // Whether the file was renamed to its final name: after a failed
    // put_in_place that kept it, only the directory's sync failed.
    bool in_place() const { return placed_; }

private:
    host::Status create();

    host::Host& fs_;
    std::string dir_prefix_;
    std::string stem_;  // the hidden name, or what a unique one begins with
    Naming naming_;
    std::string hidden_name_;
    std::string path_;
    host::FilePtr file_;
    host::FilePtr claim_;  // held until the file is in place or gone
    bool placed_ = false;
};

// Removes every file that a run which has ended left under a unique hidden
// name of that stem (PendingFile::Naming::unique): what such a run never put
// in place. Files that running writers claim stay. A directory that cannot
// be listed is left as it is: nothing ever takes those names for anything.
void remove_abandoned(host::FileSystem& fs, const std::string& dir_prefix, std::string_view stem);

// The stem of the hidden name, unique to its run, that an unpacker writes
// every member under until it is complete; korven removes what a killed one
// left.
inline constexpr std::string_view member_temporary_name = ".unpack.tmp";

// Removes every other regular file that answers to the bare name, whatever
// its case, once a file of exactly that name lies beside it: the name is then
// one file again. Fails when one could not be removed; its name goes to
// not_removed.
host::Status remove_other_cases(host::FileSystem& fs, const std::string& dir_prefix, std::string_view name,
                                std::string& not_removed);

// The detail line for a name that something other than a regular file
// holds (a directory, a FIFO): its full path and what stands there.
std::string not_a_file(host::FileSystem& fs, const std::string& path);

}  // namespace files
