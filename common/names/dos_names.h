// The DOS file-name rules, the same on every host: which names are 8.3
// names, the DOS wildcard, and one file per name whatever the case of its
// letters. Pure functions over names; the host only lists a directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host.h"

namespace names {

// A character that a DOS file name may hold.
bool is_dos_name_character(unsigned char c);

// One to eight name characters, optionally a dot and one to three more.
bool is_dos_8_3_name(std::string_view name);

// DOS wildcard matching of an 8.3 name against a pattern such as "nodelist.*":
// name and extension are matched separately, "?" takes one character, "*" the
// rest of its part, letters compare without regard to case.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// Whether two names are one name on DOS: equal but for the case of ASCII letters.
bool same_dos_name(std::string_view a, std::string_view b);
// The form that every case of a name shares (its ASCII letters in upper
// case, as DOS keeps them): a key for looking names up whatever their case.
std::string dos_key(std::string_view name);
// A name as the suite writes the names it makes: its ASCII letters in lower
// case, every other byte as it is.
std::string lower_case(std::string_view name);

// Calls visit with the bare name of every regular file in the directory
// (dir_prefix "" is the current one) that has a valid 8.3 name matching the
// DOS wildcard pattern. Fails when the directory cannot be read.
host::Status find_files(host::FileSystem& fs, const std::string& dir_prefix, std::string_view pattern,
                        const std::function<void(std::string_view name)>& visit);

struct DirectoryEntry {
    std::string name;
    bool is_regular_file = false;
};

// The entries of the directory, of any kind, that are the bare name on DOS:
// the name itself and every name that differs from it only in case, sorted
// by name; or why the directory could not be listed: a directory read as
// empty would tell every step that nothing lies there.
host::Result<std::vector<DirectoryEntry>> list_entries_named(host::FileSystem& fs, const std::string& dir_prefix,
                                                             std::string_view name);

// A directory's entries listed once, for many lookups at the cost of one.
class DirectoryIndex {
public:
    // The directory's entries, or why it could not be listed.
    static host::Result<DirectoryIndex> of(host::FileSystem& fs, const std::string& dir_prefix);
    // Whether an entry of exactly this name lies there.
    bool has(std::string_view name) const;
    // The entries that are the bare name on DOS, sorted by name.
    std::vector<DirectoryEntry> named(std::string_view name) const;

private:
    DirectoryIndex() = default;

    std::unordered_map<std::string, std::vector<DirectoryEntry>> by_dos_name_;
};

}  // namespace names
