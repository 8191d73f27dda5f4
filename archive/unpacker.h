// What the two shipped unpackers share: their command line, the names that
// members may be written under, writing a member so that no half-written
// file ever lies under its own name, and the loop that extracts every
// member. They end a run as the other programs do, through frame::fail and
// frame::run_program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "common/frame/frame.h"
#include "common/files/pending_file.h"
#include "platform/host.h"

namespace unpack {

struct Arguments {
    host::Host* fs = nullptr;  // the run's: where the archive and the target directory lie
    std::string archive;
    std::string target_prefix;  // the target directory with its separator, or ""
};

// "<program> <switch> <archive> [<directory>]"; usage and status 1 otherwise.
Arguments parse_arguments(host::Host& fs, int argc, char** argv, std::string_view program,
                          std::string_view switch_text);

// The archive, open for reading; the run ends if it cannot be opened.
host::FilePtr open_archive(const Arguments& args);

// The bare name a stored member is written under: its last path part, for the
// target directory alone. Absolute names and names with ".." parts give
// nothing; so does a directory entry, reported through is_directory.
std::optional<std::string> member_file_name(std::string_view stored_name, bool& is_directory);

// Whether Windows would take the bare name for something other than a plain
// file of that name: a device (CON, NUL, AUX, PRN, COM1-9, LPT1-9, with any
// extension), an alternate data stream (a colon), a name it silently cuts
// (a trailing dot or blank), or one with characters it forbids. Refused on
// every host, so that an archive unpacks the same everywhere.
bool reserved_on_windows(std::string_view name);

// The names in the target directory, whatever their case: from one listing
// at the start and the members written since, so that a member looks at
// the directory for other cases of its name only where one may lie there,
// and an archive of many members costs in proportion to them.
class TargetNames {
public:
    TargetNames(host::FileSystem& fs, const std::string& target_prefix);
    bool may_hold_other_case(const std::string& name) const;
    // The name is now the one file of its name.
    void written(const std::string& name);

private:
    bool listed_ = false;
    std::unordered_map<std::string, std::vector<std::string>> by_dos_name_;
};

// A member being written: under a name of its own until commit renames it.
class MemberFile {
public:
    // Removed unless committed.
    MemberFile(host::Host& fs, const std::string& target_prefix, const std::string& name);
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;

    bool write(const void* data, std::size_t size);
    // Completes the file and puts it in place, in place of every file that
    // answers to its name; false when that fails.
    bool commit(TargetNames& names);
    // The details of a failed write or commit: the path of the step that
    // failed, with the reason taken as it failed.
    const frame::Details& why_not_written() const { return why_not_written_; }

private:
    bool failed(const std::string& path, const host::Status& failure);

    host::Host& fs_;
    std::string target_prefix_;
    std::string name_;
    files::PendingFile pending_;
    frame::Details why_not_written_;
};

// An archive as the extraction loop reads it: its members in order, each
// unpacked or passed over. The archive's errors are archive::Damaged.
class Members {
public:
    virtual ~Members() = default;
    // The next member's name as stored, and its kind; false after the last.
    virtual bool next(std::string& stored_name, archive::Kind& kind) = 0;
    // The current member's data, in pieces; checked against its size and
    // CRC at the end.
    virtual void unpack(const archive::Sink& out) = 0;
    // Passes over the current member's data.
    virtual void skip() = 0;
};

// Extracts every member into the target directory, in the archive's order;
// stored directories are not made. A member whose name is refused is
// reported and the others are extracted, and the run then fails; a damaged
// archive or a member not written ends the run at once.
int extract_every_member(const Arguments& args, Members& members);

}  // namespace unpack
