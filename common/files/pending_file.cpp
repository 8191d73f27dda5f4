#include "common/files/pending_file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "common/names/dos_names.h"
#include "common/frame/frame.h"

namespace frame {

namespace {

// Sixteen hex digits that no other run is likely to choose; the exclusive
// creation makes sure.
std::string unique_suffix() {
    static std::random_device source;
    static std::uint64_t made = 0;
    std::uint64_t value = (static_cast<std::uint64_t>(source()) << 32) ^ source() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (++made * 0x9E3779B97F4A7C15ULL);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

PendingFile::PendingFile(std::string dir_prefix, std::string_view hidden_name, Naming naming)
    : dir_prefix_(std::move(dir_prefix)), hidden_name_(hidden_name), path_(dir_prefix_ + hidden_name_) {
    if (naming == Naming::unique) {
        // A name that another run took for abandoned at the moment it was
        // made is given up for another.
        for (int tries = 0; tries < 3 && !create_unique(hidden_name); ++tries) {}
        return;
    }
    file_ = host::create_exclusive(path_);
    if (file_) return;
    host::remove_file(path_);
    file_ = host::create_exclusive(path_);
}

bool PendingFile::create_unique(std::string_view stem) {
    hidden_name_ = std::string(stem) + "." + unique_suffix();
    path_ = dir_prefix_ + hidden_name_;
    file_ = host::create_exclusive(path_);
    if (!file_) return true;  // not created, and so not this run's to remove: nothing to try again
    claim_ = host::claim_file(path_, *file_);
    if (claim_) return true;
    file_.reset();
    host::remove_file(path_);  // the other run's removal, unless it is done
    return false;
}

std::string PendingFile::why_not_open() const {
    std::string reason = path_and_reason(path_);
    std::vector<DirectoryEntry> entries;
    list_entries_named(dir_prefix_, hidden_name_, entries);
    for (const auto& entry : entries)
        if (entry.name == hidden_name_ && !entry.is_regular_file) return not_a_file(path_);
    return reason;
}

PendingFile::~PendingFile() {
    if (!placed_ && file_) {
        file_.reset();
        host::remove_file(path_);
    }
    claim_.reset();
}

bool PendingFile::finish() {
    bool synced = file_->sync();
    return file_->close() && synced;
}

bool PendingFile::put_in_place(std::string_view final_name, Unsynced unsynced) {
    std::string final_path = dir_prefix_ + std::string(final_name);
    if (!host::rename_file(path_, final_path)) return false;
    placed_ = true;  // nothing is left under the hidden name
    claim_.reset();
    if (host::sync_directory(dir_prefix_)) return true;
    // Not safely on disk: take it back rather than leave it half-durable,
    // where the caller can put back what it replaced.
    if (unsynced == Unsynced::take_back) host::remove_file(final_path);
    return false;
}

bool remove_other_cases(const std::string& dir_prefix, std::string_view name, std::string& not_removed) {
    std::vector<DirectoryEntry> entries;
    if (!list_entries_named(dir_prefix, name, entries)) {
        not_removed = name;
        return false;
    }
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; })) return true;
    bool ok = true;
    for (const auto& entry : entries) {
        if (entry.name == name || !entry.is_regular_file) continue;
        if (!host::remove_file(dir_prefix + entry.name) && ok) {
            ok = false;
            not_removed = entry.name;
        }
    }
    return ok;
}

void remove_abandoned(const std::string& dir_prefix, std::string_view stem) {
    const std::string prefix = std::string(stem) + ".";
    std::vector<std::string> left;
    host::list_directory(dir_prefix, [&](std::string_view name, bool is_regular_file) {
        if (is_regular_file && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            left.emplace_back(name);
    });
    for (const auto& name : left) host::remove_abandoned(dir_prefix + name);
}

std::string not_a_file(const std::string& path) {
    // The open fails, without waiting on a FIFO, and leaves the reason.
    host::open_for_reading(path);
    return path_and_reason(path);
}

}  // namespace frame
