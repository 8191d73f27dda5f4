/*
 * Judges and compares names by splitting them at the first dot and folding ASCII letters to upper
 * case, without the locale. The listing functions put the entries the host reports through these
 * rules and hand a failed listing back to the caller. A DirectoryIndex groups one listing under
 * folded keys; its lookups then read only that map, so they do not see later changes to the
 * directory.
 */
#include "common/names/dos_names.h"

#include <algorithm>
#include <cstring>

namespace names {
namespace {

// An empty part passes, so is_dos_8_3_name tests for emptiness itself.
bool all_name_chars(std::string_view part) {
    for (unsigned char c : part)
        if (!is_dos_name_character(c)) return false;
    return true;
}

unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

struct Parts {
    std::string_view base;
    std::string_view extension;
};

// A second dot stays in the extension: "a.b.c" gives "a" and "b.c", which is no 8.3 name because a
// dot is no name character. "a" and "a." both give an empty extension, so a caller that must tell
// them apart looks for the dot itself.
Parts split_name(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool match_part(std::string_view pattern, std::string_view part) {
    std::size_t i = 0;
    for (; i < pattern.size(); ++i) {
        unsigned char p = pattern[i];
        if (p == '*') return true;
        if (i >= part.size()) {
            // DOS lets trailing "?" match nothing.
            for (; i < pattern.size(); ++i)
                if (pattern[i] != '?' && pattern[i] != '*') return false;
            return true;
        }
        if (p != '?' && fold(p) != fold(static_cast<unsigned char>(part[i]))) return false;
    }
    // The pattern ran out first or together with the part; characters left over mean no match, as
    // with "ab" against "abc".
    return i == part.size();
}

}  // namespace

bool is_dos_name_character(unsigned char c) {
    // The lower bound also keeps out 0, for which strchr would find the string's terminator. Bytes
    // from 0x80 on pass.
    return c > 0x20 && c != 0x7F && std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool is_dos_8_3_name(std::string_view name) {
    auto [base, extension] = split_name(name);
    bool has_dot = name.find('.') != std::string_view::npos;
    if (base.empty() || base.size() > 8 || !all_name_chars(base)) return false;
    if (!has_dot) return true;
    return !extension.empty() && extension.size() <= 3 && all_name_chars(extension);
}

// A pattern without a dot has an empty extension, so "*" matches "readme" but not "readme.txt".
bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    auto p = split_name(pattern);
    auto n = split_name(name);
    return match_part(p.base, n.base) && match_part(p.extension, n.extension);
}

bool same_dos_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// visit runs inside the directory listing, not after it.
host::Status find_files(host::FileSystem& fs, const std::string& dir_prefix, std::string_view pattern,
                        const std::function<void(std::string_view name)>& visit) {
    return fs.list_directory(dir_prefix, [&](std::string_view name, bool is_regular_file) {
        if (is_regular_file && is_dos_8_3_name(name) && dos_wildcard_match(pattern, name)) visit(name);
    });
}

host::Result<std::vector<DirectoryEntry>> list_entries_named(host::FileSystem& fs, const std::string& dir_prefix,
                                                             std::string_view name) {
    std::vector<DirectoryEntry> found;
    if (host::Status listed = fs.list_directory(dir_prefix,
                                                [&](std::string_view entry, bool is_regular_file) {
                                                    if (same_dos_name(entry, name))
                                                        found.push_back({std::string(entry), is_regular_file});
                                                });
        !listed)
        return listed;
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return found;
}

std::string dos_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return key;
}

std::string lower_case(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

host::Result<DirectoryIndex> DirectoryIndex::of(host::FileSystem& fs, const std::string& dir_prefix) {
    DirectoryIndex index;
    if (host::Status listed =
            fs.list_directory(dir_prefix,
                              [&](std::string_view entry, bool is_regular_file) {
                                  // "Foo.txt" and "FOO.TXT" share one key; each entry keeps its
                                  // own spelling, which has() compares exactly.
                                  index.by_dos_name_[dos_key(entry)].push_back({std::string(entry), is_regular_file});
                              });
        !listed)
        return listed;
    for (auto& [key, entries] : index.by_dos_name_)
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return index;
}

bool DirectoryIndex::has(std::string_view name) const {
    auto it = by_dos_name_.find(dos_key(name));
    return it != by_dos_name_.end() &&
           std::any_of(it->second.begin(), it->second.end(), [&](const auto& entry) { return entry.name == name; });
}

std::vector<DirectoryEntry> DirectoryIndex::named(std::string_view name) const {
    auto it = by_dos_name_.find(dos_key(name));
    // Returns a copy, empty when no entry has the name in any case.
    return it == by_dos_name_.end() ? std::vector<DirectoryEntry>{} : it->second;
}

}  // namespace names
