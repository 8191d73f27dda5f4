#include "common/files/pending_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/names/dos_names.h"
#include "common/frame/frame.h"

namespace files {

namespace {

// Sixteen hex digits that no other run is likely to choose, from the
// host's generator; the exclusive creation makes sure.
std::string unique_suffix(host::Host& host) {
    static std::uint64_t made = 0;
    std::uint64_t value = host.random_number() ^ (++made * 0x9E3779B97F4A7C15ULL);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

PendingFile::PendingFile(host::Host& fs, std::string dir_prefix, std::string_view hidden_name, Naming naming)
    : fs_(fs),
      dir_prefix_(std::move(dir_prefix)),
      stem_(hidden_name),
      naming_(naming),
      hidden_name_(hidden_name),
      path_(dir_prefix_ + hidden_name_) {}

host::Status PendingFile::open() {
    if (naming_ == Naming::unique) {
        // A name that another run took for abandoned at the moment it was
        // made is given up for another.
        host::Status opened;
        for (int tries = 0; tries < 3; ++tries) {
            hidden_name_ = stem_ + "." + unique_suffix(fs_);
            path_ = dir_prefix_ + hidden_name_;
            // Not created, and so not this run's to remove: nothing to try again.
            if (opened = create(); !opened) return opened;
            auto claimed = fs_.claim_file(path_, *file_);
            if (claimed) {
                claim_ = std::move(*claimed);
                return {};
            }
            opened = claimed.status();
            file_.reset();
            fs_.remove_file(path_);  // the other run's removal, unless it is done
        }
        return opened;
    }
    if (host::Status created = create(); created) return created;
    // A leftover of another user's is not this writer's dead predecessor:
    // it stays, and its owner is what the run reports.
    if (host::Status removed = fs_.remove_own_file(path_); removed.kind() == host::FailureKind::another_users)
        return removed;
    return create();
}

host::Status PendingFile::create() {
    auto created = fs_.create_exclusive(path_);
    if (!created) return created.status();
    file_ = std::move(*created);
    return {};
}

std::string PendingFile::why_not_open(const host::Status& failure) const {
    std::string reason = frame::path_and_reason(path_, failure);
    // A directory that cannot be listed leaves the open's own reason.
    const auto entries = names::list_entries_named(fs_, dir_prefix_, hidden_name_);
    if (!entries) return reason;
    for (const auto& entry : *entries)
        if (entry.name == hidden_name_ && !entry.is_regular_file) return not_a_file(fs_, path_);
    return reason;
}

PendingFile::~PendingFile() {
    if (!placed_ && file_) {
        file_.reset();
        fs_.remove_file(path_);
    }
    claim_.reset();
}

host::Status PendingFile::finish() {
    host::Status synced = file_->sync();
    host::Status closed = file_->close();
    return closed ? synced : closed;
}

host::Status PendingFile::put_in_place(std::string_view final_name, Unsynced unsynced) {
    std::string final_path = dir_prefix_ + std::string(final_name);
    if (host::Status renamed = fs_.rename_file(path_, final_path); !renamed) return renamed;
    placed_ = true;  // nothing is left under the hidden name
    claim_.reset();
    host::Status synced = fs_.sync_directory(dir_prefix_);
    if (synced) return synced;
    // Not safely on disk: take it back rather than leave it half-durable,
    // where the caller can put back what it replaced.
    if (unsynced == Unsynced::take_back) fs_.remove_file(final_path);
    return synced;
}

host::Status remove_other_cases(host::FileSystem& fs, const std::string& dir_prefix, std::string_view name,
                                std::string& not_removed) {
    const auto entries = names::list_entries_named(fs, dir_prefix, name);
    if (!entries) {
        not_removed = name;
        return entries.status();
    }
    if (std::none_of(entries->begin(), entries->end(), [&](const auto& e) { return e.name == name; })) return {};
    host::Status all_removed;
    for (const auto& entry : *entries) {
        if (entry.name == name || !entry.is_regular_file) continue;
        if (host::Status removed = fs.remove_file(dir_prefix + entry.name); !removed && all_removed) {
            all_removed = removed;
            not_removed = entry.name;
        }
    }
    return all_removed;
}

void remove_abandoned(host::FileSystem& fs, const std::string& dir_prefix, std::string_view stem) {
    const std::string prefix = std::string(stem) + ".";
    std::vector<std::string> left;
    fs.list_directory(dir_prefix, [&](std::string_view name, bool is_regular_file) {
        if (is_regular_file && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
            left.emplace_back(name);
    });
    for (const auto& name : left) fs.remove_abandoned(dir_prefix + name);
}

std::string not_a_file(host::FileSystem& fs, const std::string& path) {
    // The open fails, without waiting on a FIFO, and tells the reason.
    auto opened = fs.open_for_reading(path);
    return frame::path_and_reason(path, opened.status());
}

}  // namespace files
