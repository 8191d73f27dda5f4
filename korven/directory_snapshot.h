// The directory as korven last listed it. A step looks names up many times
// (the list, its nodediff, korven's own leftovers, the names an archive
// would write, the entries of exactly one name) while nothing in the
// directory has changed: each lookup is served from the listing taken
// first, so that a step lists the directory once for each change it makes,
// not once for each question. Any call that can change a name (a file
// created, claimed, renamed or removed, a lock taken), a program started
// (the unpacker) and a wait (for another program to let go of a file)
// forget the listings, and the next lookup lists again. A listing that
// failed is not kept.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace korven {

class SnapshotHost final : public host::HostWrapper {
public:
    explicit SnapshotHost(host::Host& base) : HostWrapper(base) {}

    host::Status list_directory(const std::string& dir_prefix,
                                const std::function<void(std::string_view name, bool is_regular_file)>& visit) override;

    host::Result<host::FilePtr> create_exclusive(const std::string& path) override;
    host::Result<host::FilePtr> claim_file(const std::string& path, const host::File& created) override;
    host::Status remove_file(const std::string& path) override;
    host::Status remove_own_file(const std::string& path) override;
    host::Status remove_abandoned(const std::string& path) override;
    host::Status rename_file(const std::string& from, const std::string& to) override;
    host::LockResult lock_directory(const std::string& dir_prefix, std::string_view lock_name,
                                    host::FilePtr& handle) override;
    host::Result<host::FilePtr> create_lock_file(const std::string& path) override;
    host::Result<bool> remove_unheld(const std::string& path) override;
    std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override;
    host::InterpreterEnd run_through_interpreter(const std::string& interpreter,
                                                 const std::optional<std::string>& program,
                                                 const std::vector<std::string>& words) override;
    void sleep_for(std::chrono::milliseconds duration) override;

private:
    using Listing = std::vector<std::pair<std::string, bool>>;  // name, whether a regular file
    std::map<std::string, Listing> listed_;
};

}  // namespace korven
