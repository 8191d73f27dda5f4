// The record of a run's changes to the nodelist directory. It lies there,
// under a hidden name, while the changes are under way, so that a run cut
// short at any point is undone, or completed, by the next run before that
// does anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files/change_record.h"
#include "common/frame/frame.h"
#include "platform/file_system.h"

namespace korven {

// korven's own names in the nodelist directory, beside the record's and
// those of the files set aside (common/files/change_record.h). None is an
// 8.3 name, so no operator's file can have one and no lookup
// takes one.
inline constexpr std::string_view record_pending_name = ".korven.rec.new";
inline constexpr std::string_view temporary_name = ".korven.new";
// The archive as korven copied it, listed and checked, under this and its
// own name: what the unpacker reads.
inline constexpr std::string_view archive_copy_prefix = ".korven.copy.";
// What every one of those names begins with.
inline constexpr std::string_view own_prefix = ".korven.";

// A file that finishing or taking back a record could not put right: its
// bare name, what was not done to it, the host's failure where one gave the
// reason, and the lines that say where and why.
struct Unfinished {
    enum class Act { deleted, restored, written };
    std::string name;
    Act act = Act::deleted;
    host::Status failure;
    frame::Details details;
    // Removed, but the directory could not be synced after it: gone unless
    // the power fails before the system writes the directory.
    bool gone = false;
};

std::string record_text(const files::Record& record);

// Writes the record into the directory, by the write-then-rename protocol of
// every file the suite creates. False when that fails; why then says where
// and why, taken before the clean-up of the pending file can fail as well.
// When only the directory's sync after the rename fails, the new record
// stays in place.
bool save_record(host::Host& fs, const std::string& dir_prefix, const files::Record& record,
                 frame::Details* why = nullptr);

// Removes the record, once its run is finished or taken back, and syncs the
// directory; nothing when that worked.
std::optional<Unfinished> remove_record(host::Host& fs, const std::string& dir_prefix);

// The details of a file that could not be renamed to its hidden name
// (setting it aside) or from it (bringing it back): the path and the
// rename's failure, the other name, and the hint.
frame::Details aside_details(host::Host& fs, const std::string& dir_prefix, const std::string& hidden,
                             const std::string& own, bool bringing_back, const host::Status& failure);

// The files of an unpacking record that the unpacker wrote: those that
// answer to a member's name or to a name set aside, but for a file of a
// name set aside whose hidden copy is gone, which is the one that lay there
// (not yet set aside, or already back). Fails when the directory cannot be
// listed.
host::Result<std::vector<std::string>> unpacker_files(host::FileSystem& fs, const std::string& dir_prefix,
                                                      const files::Record& record);

// Takes back every change the record lists: the new list's hidden file and
// every file the unpacker added go, the files set aside come back under
// their own names. Returns what could not be put right, or why the
// directory could not be listed, which leaves the rest to the next run.
// A run's own take-back knows the unpacker's files; one of a killed run's
// takes them so only while the archive they came from lies there as
// recorded (unpacker_files_known), and otherwise leaves them, each said.
host::Result<std::vector<Unfinished>> roll_back(host::Host& fs, const std::string& dir_prefix,
                                                const files::Record& record, bool unpacker_files_known = true);

// Whether the archive a run was unpacking lies there still as its record
// says: its name, size and hash. A record of an older korven's names none,
// and counts so.
bool archive_as_recorded(host::Host& fs, const std::string& dir_prefix, const files::Record& record);

// Deletes the used files of a committed record, waiting a while for one
// that another program holds open. Returns every one that stays.
std::vector<Unfinished> delete_used_files(host::Host& fs, const std::string& dir_prefix, const files::Record& record);

// Which way a record left by an earlier run goes: on to the new state, its
// new list still to be put in place or already there, or back to the old
// one. Checked against the directory before anything changes: a record
// that would put a file over one that is no file of its run, or delete the
// old list without its complete new list in place, or take away the newest
// nodelist, is damaged, and the run ends there.
enum class Way { put_in_place, forwards, back };
Way way_to_finish(const files::WorkArea& area, const files::Record& record);

// Finishes what the record describes, the way it goes, once the directory
// is synced: the run that left the record may have ended before its last
// rename reached the disk. Returns what could not be put right (the record
// itself when that sync fails); the record is removed once nothing is left
// to do, and stays while a used file of a committed run does. Fails when
// the directory cannot be listed, the record kept.
host::Result<std::vector<Unfinished>> finish_record(host::Host& fs, const std::string& dir_prefix,
                                                    const files::Record& record, Way way);

// What the operator does with a record korven does not trust.
inline constexpr std::string_view damaged_record_hint =
    "korven changed nothing and finishes no record it cannot trust: put back by hand what it names "
    "(.korven.old.NAME is NAME set aside), then delete it";

// Ends the run: the record is damaged, for the reason given.
[[noreturn]] void fail_damaged_record(const std::string& dir_prefix, const std::string& what);

}  // namespace korven
