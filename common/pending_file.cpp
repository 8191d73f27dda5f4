#include "common/pending_file.h"

#include <algorithm>

#include "common/dos_names.h"
#include "common/frame.h"

namespace frame {

PendingFile::PendingFile(std::string dir_prefix, std::string_view hidden_name)
    : dir_prefix_(std::move(dir_prefix)), hidden_name_(hidden_name), path_(dir_prefix_ + hidden_name_) {
    file_ = host::create_exclusive(path_);
    if (file_) return;
    host::remove_file(path_);
    file_ = host::create_exclusive(path_);
}

std::string PendingFile::why_not_open() const {
    for (const auto& entry : entries_named(dir_prefix_, hidden_name_))
        if (entry.name == hidden_name_ && !entry.is_regular_file) return not_a_file(path_);
    return path_and_reason(path_);
}

PendingFile::~PendingFile() {
    if (placed_) return;
    file_.reset();
    host::remove_file(path_);
}

bool PendingFile::finish() {
    bool synced = file_->sync();
    return file_->close() && synced;
}

bool PendingFile::put_in_place(std::string_view final_name, Unsynced unsynced) {
    std::string final_path = dir_prefix_ + std::string(final_name);
    if (!host::rename_file(path_, final_path)) return false;
    placed_ = true;  // nothing is left under the hidden name
    if (host::sync_directory(dir_prefix_)) return true;
    // Not safely on disk: take it back rather than leave it half-durable,
    // where the caller can put back what it replaced.
    if (unsynced == Unsynced::take_back) host::remove_file(final_path);
    return false;
}

bool remove_other_cases(const std::string& dir_prefix, std::string_view name, std::string& not_removed) {
    auto entries = entries_named(dir_prefix, name);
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

std::string not_a_file(const std::string& path) {
    // The open fails, without waiting on a FIFO, and leaves the reason.
    host::open_for_reading(path);
    return path_and_reason(path);
}

}  // namespace frame
