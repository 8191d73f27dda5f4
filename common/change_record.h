// The record of korven's changes to the nodelist directory, as every program
// reads it. korven writes it, under a hidden name, while a run's changes are
// under way; once it says the run is committed, the new nodelist is the
// newest one even while the inputs it used up still lie beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frame {

// No 8.3 names, so no operator's file can have one and no lookup takes one.
inline constexpr std::string_view record_name = ".korven.rec";
inline constexpr std::string_view aside_prefix = ".korven.old.";  // and the file's own name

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
    std::vector<std::string> added;    // by the unpacker, once it has ended
    std::vector<std::pair<std::string, std::string>> set_aside;  // hidden name, own name
    std::string new_nodelist;                                    // committed: the name the new list goes under
    std::vector<std::string> used;                               // committed: the files to delete, as named on disk

    bool holds_changes() const { return committed || unpacking || !added.empty() || !set_aside.empty(); }
};

// The record from its text, an older korven's form included; nothing when
// the text is no record.
std::optional<Record> parse_record(std::string_view text);

enum class Found { none, record, unreadable };
// Only reads: a record that cannot be opened, read or parsed is unreadable.
Found load_record(const std::string& dir_prefix, Record& record);

// Whether the directory holds an entry of exactly this name. korven's own
// files are found by the names it gave them, not by the DOS rule.
bool entry_exists(const std::string& dir_prefix, std::string_view name);

}  // namespace frame
