/*
 * Directory listings are answered from a map keyed by directory prefix, filled through HostWrapper
 * on the first question and replayed to later callers. The overrides that change or await
 * something empty the whole map before they forward the call, so no path has to be matched to a
 * prefix, and a failed call leaves no old listing behind either.
 */
#include "korven/directory_snapshot.h"

namespace korven {

host::Status SnapshotHost::list_directory(
    const std::string& dir_prefix, const std::function<void(std::string_view name, bool is_regular_file)>& visit) {
    // The key is the prefix as spelled: two spellings of one directory are listed and kept
    // separately.
    auto found = listed_.find(dir_prefix);
    if (found == listed_.end()) {
        Listing listing;
        host::Status listed = HostWrapper::list_directory(dir_prefix, [&](std::string_view name, bool is_regular_file) {
            listing.emplace_back(name, is_regular_file);
        });
        // A listing that breaks off midway reaches the caller as a failure alone: visit has seen
        // none of its entries.
        if (!listed) return listed;
        found = listed_.emplace(dir_prefix, std::move(listing)).first;
    }
    // This walks the stored listing itself, so visit must not make a call that clears the map;
    // listing another prefix is fine, as map insertion moves no element.
    for (const auto& [name, is_regular_file] : found->second) visit(name, is_regular_file);
    return {};
}

host::Result<host::FilePtr> SnapshotHost::create_exclusive(const std::string& path) {
    listed_.clear();
    return HostWrapper::create_exclusive(path);
}

host::Result<host::FilePtr> SnapshotHost::claim_file(const std::string& path, const host::File& created) {
    listed_.clear();
    return HostWrapper::claim_file(path, created);
}

host::Status SnapshotHost::remove_file(const std::string& path) {
    listed_.clear();
    return HostWrapper::remove_file(path);
}

host::Status SnapshotHost::remove_own_file(const std::string& path) {
    listed_.clear();
    return HostWrapper::remove_own_file(path);
}

host::Status SnapshotHost::remove_abandoned(const std::string& path) {
    listed_.clear();
    return HostWrapper::remove_abandoned(path);
}

// The two paths may lie under different prefixes; clearing everything covers both.
host::Status SnapshotHost::rename_file(const std::string& from, const std::string& to) {
    listed_.clear();
    return HostWrapper::rename_file(from, to);
}

host::LockResult SnapshotHost::lock_directory(const std::string& dir_prefix, std::string_view lock_name,
                                              host::FilePtr& handle) {
    listed_.clear();
    return HostWrapper::lock_directory(dir_prefix, lock_name, handle);
}

host::Result<host::FilePtr> SnapshotHost::create_lock_file(const std::string& path) {
    listed_.clear();
    return HostWrapper::create_lock_file(path);
}

// Cleared even when the answer turns out to be that nothing was removed.
host::Result<bool> SnapshotHost::remove_unheld(const std::string& path) {
    listed_.clear();
    return HostWrapper::remove_unheld(path);
}

std::optional<int> SnapshotHost::run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    listed_.clear();
    return HostWrapper::run_and_wait(program, arguments);
}

host::InterpreterEnd SnapshotHost::run_through_interpreter(const std::string& interpreter,
                                                           const std::optional<std::string>& program,
                                                           const std::vector<std::string>& words) {
    listed_.clear();
    return HostWrapper::run_through_interpreter(interpreter, program, words);
}

// Names that others change during the wait show up in the first lookup after it.
void SnapshotHost::sleep_for(std::chrono::milliseconds duration) {
    listed_.clear();
    HostWrapper::sleep_for(duration);
}

}  // namespace korven
