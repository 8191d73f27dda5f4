// The lock file that holds the nodelist directory where its file system
// keeps no locks (NFS without its lock daemon): korven never works in the
// directory unlocked.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/files/work_area.h"
#include "platform/file_system.h"

namespace korven {

inline constexpr std::string_view lock_file_name = ".korven.lock";
// The hidden file by which a host that locks a directory through a file in
// it (Windows) holds the nodelist directory; no 8.3 name, so that no lookup
// of the suite takes it.
inline constexpr std::string_view directory_lock_name = ".korven-lock";

// The first detail of a directory in use: what to do about it.
inline constexpr std::string_view in_use_hint =
    "another korven works there, or the unpacker of one that was killed: run korven again once it has ended";

class LockFile {
public:
    // Creates the lock file, exclusively, naming this machine and process
    // in it; the programs korven starts hold it open as well. One that a run
    // of this machine left, which no process holds open any more, is
    // deleted first. Ends the run with "nodelist directory in use!" when
    // another run holds it, or one of another machine (whose runs cannot be
    // seen from here), or one that names no holder; with "nodelist directory
    // not locked!" when it cannot be made.
    explicit LockFile(const files::WorkArea& area);
    ~LockFile();  // deletes it where let_go did not; a failure leaves it to the next run here
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Deletes the lock file while still holding it, so that no other run
    // can take it for one left behind meanwhile; ends the run with
    // ".korven.lock not deleted!" when that fails.
    void let_go();

private:
    host::Host& fs_;
    std::string path_;
    host::FilePtr held_;
};

}  // namespace korven
