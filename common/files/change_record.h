// The record of korven's changes to the nodelist directory, as every program
// reads it. korven writes it, under a hidden name, while a run's changes are
// under way; once it says the run is committed, the new nodelist is the
// newest one even while the inputs it used up still lie beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files/work_area.h"

namespace files {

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
    std::uint64_t new_size = 0;                                  // committed: the complete new list's size
    std::vector<std::string> used;                               // committed: the files to delete, as named on disk
    // While unpacking: the archive as its members were listed and copied,
    // by its size and the FNV-1a hash of its bytes. A run that finds a
    // killed one's record takes the unpacker's files for its own only while
    // the archive lies there so: one gone or changed meanwhile leaves them
    // the operator's, unpacked by hand perhaps.
    std::string archive;
    std::uint64_t archive_size = 0, archive_hash = 0;

    bool holds_changes() const { return committed || unpacking || !added.empty() || !set_aside.empty(); }
};

// The largest record korven writes, and so reads back: far more than an
// archive of a thousand members needs.
inline constexpr std::size_t largest_record = 1u << 20;

// The record from its text, an older korven's form included; nothing when
// the text is no record that korven wrote, and then why says what is wrong.
// A record is untrusted input: every name in it is a bare DOS name (none
// with a separator, a drive or "..") of the kind its line allows. A name
// set aside lies under ".korven.old." and its own name; the unpacker's
// files are the members the record lists, of which one at most is a
// nodelist (a full list brought in); a committed record's new list is a
// nodelist newer than the list it used, with its size; a file used up is
// a nodelist's or nodediff's of a day (NNN, ZNN, ANN).
// The area gives the names of its nodelists and nodediffs.
std::optional<Record> parse_record(std::string_view text, const WorkArea& area, std::string* why = nullptr);

// The FNV-1a hash of bytes, from fnv1a_start on: what the record keeps of
// the archive it unpacks, and of itself.
inline constexpr std::uint64_t fnv1a_start = 0xcbf29ce484222325u;
std::uint64_t fnv1a(std::uint64_t hash, const unsigned char* data, std::size_t size);

// A record says its form on its first line and ends in a check of every
// byte before that line, "check " and the FNV-1a hash in decimal: a record
// changed or cut short after korven wrote it is told from an older
// korven's, which has neither line and is still read as it was written.
inline constexpr std::string_view record_version_line = "version 2\n";
std::uint64_t record_check(std::string_view text);

enum class Found { none, record, unreadable, damaged, foreign };
// What lies under the record's name: the record, or why none that korven
// wrote can be read there.
struct LoadedRecord {
    Found found = Found::none;
    Record record;         // found a record
    std::string why;       // unreadable, damaged, foreign: what is wrong
    host::Status failure;  // unreadable: the system's reason
};
// Only reads, never through a link and never more than largest_record
// bytes: a record that cannot be opened or read is unreadable (why: the
// path and the system's reason: a link, a directory and a FIFO among
// them), one too large or that fails parse_record is damaged (why: what is
// wrong).
// With own_only, a record that belongs to another user is foreign (why: its
// path), and its text is not read: in a directory that others may add files
// to, only the user's own runs wrote the record the user's run acts on.
// Fails when the directory cannot be listed.
host::Result<LoadedRecord> load_record(const WorkArea& area, bool own_only = false);

// Whether a reader (teblon, mirask) may go by the record: its owner owns
// the directory, or owns every nodelist the record changes the lookup of
// that lies there (the lists it uses up, its new list, a full list it
// brings in). Anyone who may add a file to the directory can leave a
// record; only the user whose lists they are, or whose directory, vouches
// for what it says of them. A list the host cannot tell the owner of
// vouches for nothing. On Windows every file is the user's (see owner_of).
// Fails when the directory cannot be listed.
host::Result<bool> record_vouched_for(const WorkArea& area, const Record& record);

// Whether the name answers to a nodelist's, one a lookup of the newest list
// may take: the list's stem (nodelist.) with a day number's digit after it.
bool is_nodelist_name(std::string_view name, std::string_view list_stem);

// Whether the list of that name is newer than the other by its day number:
// up to half a year on, past the turn of the year included.
bool newer_list(std::string_view name, std::string_view than);

// Whether the directory holds an entry of exactly this name, or why it
// could not be listed. korven's own files are found by the names it gave
// them, not by the DOS rule: where one file answers to a name whatever its
// case, nodediff.074 is not NODEDIFF.074.
host::Result<bool> has_entry(host::FileSystem& fs, const std::string& dir_prefix, std::string_view name);

}  // namespace files
