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

#include "common/frame.h"

namespace korven {

// korven's own names in the nodelist directory. None is an 8.3 name, so no
// operator's file can have one and no lookup takes one.
inline constexpr std::string_view record_name = ".korven.rec";
inline constexpr std::string_view record_pending_name = ".korven.rec.new";
inline constexpr std::string_view temporary_name = ".korven.new";
inline constexpr std::string_view aside_prefix = ".korven.old.";
// What every one of those names begins with.
inline constexpr std::string_view own_prefix = ".korven.";

struct Record {
    // Before the commit every change is taken back after a failure; after
    // it the run goes forwards to the new state.
    bool committed = false;
    // While the unpacker may be at work, a file that answers to one of the
    // members' names, or to a name set aside, is one it added: every file
    // of those names that lay there is set aside first. Nothing else is
    // taken for the unpacker's, whatever else appears meanwhile.
    bool unpacking = false;
    std::vector<std::string> members;  // the names the unpacker writes, the nodediff's among them
    std::vector<std::string> added;  // by the unpacker, once it has ended
    std::vector<std::pair<std::string, std::string>> set_aside;  // hidden name, own name
    std::string new_nodelist;       // committed: the name the new list goes under
    std::vector<std::string> used;  // committed: the files to delete, as named on disk

    bool holds_changes() const { return committed || unpacking || !added.empty() || !set_aside.empty(); }
};

std::string record_text(const Record& record);
std::optional<Record> parse_record(std::string_view text);

// Writes the record into the directory, by the write-then-rename protocol of
// every file the suite creates. False when that fails; why then says where
// and why, taken before the clean-up of the pending file can fail as well.
bool save_record(const std::string& dir_prefix, const Record& record, frame::Details* why = nullptr);

enum class Found { none, record, unreadable };
Found load_record(const std::string& dir_prefix, Record& record);

bool remove_record(const std::string& dir_prefix);

// Removes the record of a finished run; "" when it is gone, else its "not
// deleted!" with the path and the reason.
std::string delete_record(const std::string& dir_prefix);

// The details of a file that could not be renamed to its hidden name
// (setting it aside) or from it (bringing it back): the path and the
// system's reason, the other name, and the hint. Called at once after the
// rename that failed.
frame::Details aside_details(const std::string& dir_prefix, const std::string& hidden, const std::string& own,
                             bool bringing_back);

// The files of an unpacking record that the unpacker wrote: those that
// answer to a member's name or to a name set aside, but for a file of a
// name set aside whose hidden copy is gone, which is the one that lay there
// (not yet set aside, or already back).
std::vector<std::string> unpacker_files(const std::string& dir_prefix, const Record& record);

// Takes back every change the record lists: the new list's hidden file and
// every file the unpacker added go, the files set aside come back under
// their own names. Returns the messages for what could not be put right.
std::string roll_back(const std::string& dir_prefix, const Record& record);

// Deletes the used files of a committed record. Returns "\n%s not
// deleted!\n" for every one that stays.
std::string delete_used_files(const std::string& dir_prefix, const Record& record);

// Finishes what a record left by an earlier run describes: back to the old
// state, or on to the new one. Returns the messages for what could not be
// put right; the record is removed once nothing is left to do.
std::string finish_record(const std::string& dir_prefix, const Record& record);

}  // namespace korven
