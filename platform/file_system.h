// The file and directory calls of the host, behind one interface: the part
// of the run's Host (host.h) that a run reaches through its work area. Each
// host implements it once (host_posix.cpp, host_windows.cpp); a test build
// wraps the real one to fail or kill any call (fault_file_system.h), and
// unit tests put an in-memory one in its place.
// Every call returns its failure with the reason; nothing is left in a
// global for a later call to find.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace host {

// The kind of a failure, where an operator's remedy is the same on every
// host: a permission the user lacks, a file system mounted read-only (or
// write-protected), or a full disk; on POSIX also what the system forbids
// whatever the permissions (a file marked immutable, another user's file in
// a sticky directory); on Windows also a file that another program holds
// open, and a file marked read-only. another_users: a file the suite left
// alone because it is not the running user's (see remove_own_file). link: a
// link where a file to read was looked for. no_locks: a file system that
// keeps no locks (NFS without its lock daemon).
enum class FailureKind {
    other,
    denied,
    read_only_file_system,
    not_permitted,
    full,
    held,
    read_only,
    another_users,
    link,
    no_locks
};

// The outcome of a call: success, or a failure with its kind and the
// system's reason as text in the host's words ("Permission denied", "No
// space left on device").
class Status {
public:
    Status() = default;  // success
    static Status failure(FailureKind kind, std::string reason) { return Status(kind, std::move(reason)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    FailureKind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }

private:
    Status(FailureKind kind, std::string reason) : failed_(true), kind_(kind), reason_(std::move(reason)) {}

    bool failed_ = false;
    FailureKind kind_ = FailureKind::other;
    std::string reason_;
};

// A value, or the failure that kept the call from giving one.
template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The failure; success when there is a value.
    const Status& status() const { return status_; }

private:
    std::optional<T> value_;
    Status status_;
};

// What tells one state of a file from another: the file itself (its device
// and number), its size and time of last change, and the time its
// metadata last changed, which no owner can set back as the other time can.
struct FileStamp {
    std::uint64_t device = 0, id = 0, size = 0, changed = 0, status_changed = 0;
    std::uint64_t names = 1;  // the file's names, hard links among them
    bool operator==(const FileStamp&) const = default;
};

// An open file. Reads and writes move bytes untranslated and unbuffered;
// buffering and text rules are the caller's. Closed when destroyed, if
// close() was not called.
class File {
public:
    virtual ~File() = default;

    // The number of bytes read, 0 at end of file.
    virtual Result<std::size_t> read(void* buffer, std::size_t size) = 0;
    // The same at an offset from the file's start, leaving alone where
    // read() goes on.
    virtual Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) = 0;
    // Writes all bytes, or fails (a full disk included).
    virtual Status write_all(const void* buffer, std::size_t size) = 0;
    // Forces written data to stable storage.
    virtual Status sync() = 0;
    // Closes the file; a failure the close reports (a write that the system
    // deferred) is returned. The file is closed either way; closing it again
    // does nothing and succeeds.
    virtual Status close() = 0;
    // Reads on from the file's start again.
    virtual Status rewind() = 0;
    // The file's size now.
    virtual Result<std::uint64_t> size() const = 0;
    virtual Result<FileStamp> stamp() const = 0;
    // Whether the file belongs to the user this program runs as. Where the
    // host keeps no such owner, every file is the user's.
    virtual Result<bool> owned_by_this_user() const = 0;
    // Whether the file is a terminal (a console) rather than a file, a pipe
    // or a device.
    virtual Result<bool> is_terminal() const = 0;
};

using FilePtr = std::unique_ptr<File>;

// Who an entry belongs to, as far as the host keeps owners: its user's id
// and name (the number where the system knows no name), and for a
// directory whether it is sticky, so that only a file's owner, the
// directory's and the superuser may remove a file from it.
struct Owner {
    std::uint64_t id = 0;
    std::string name;
    bool sticky = false;
    bool operator==(const Owner& other) const { return id == other.id; }
};

// What opening a link for reading gives, on every host: a link in the
// nodelist directory could lead to any file the user may read, and the
// suite would write it into the directory as a list of its own.
inline Status link_failure() {
    return Status::failure(FailureKind::link, "a link: the suite reads only files that lie in the directory itself");
}

// Whether the directory is held: see FileSystem::lock_directory.
enum class LockResult { held, busy, unavailable, no_locks };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens an existing regular file for reading, never through a link: a
    // symbolic link (on Windows also a junction) at the path fails with
    // link_failure(), whatever it leads to; a hard link is the file itself.
    // Never waits on what is not a regular file (a FIFO, a device): such a
    // path and a directory fail.
    virtual Result<FilePtr> open_for_reading(const std::string& path) = 0;
    // Creates a new file for writing, exclusively: fails when anything at all
    // (a file, a link, a directory) holds the path already. A link at the
    // path is never followed.
    virtual Result<FilePtr> create_exclusive(const std::string& path) = 0;
    // Claims the file that created has just made at the path for this
    // process, until the claim is closed or the process ends, however it
    // ends, also after created is closed: remove_abandoned leaves a claimed
    // file alone, and the file can still be renamed. Fails when it cannot be
    // claimed, as when another process took it for abandoned meanwhile; the
    // caller then makes another.
    virtual Result<FilePtr> claim_file(const std::string& path, const File& created) = 0;

    // The standard streams, borrowed: closing them leaves the process's own
    // handles open. Fails where the process was started without one (on
    // Windows). Writing a CP437 listing to a terminal is the caller's to
    // convert (see terminal_takes_utf8 in host.h).
    virtual Result<FilePtr> standard_input() = 0;
    virtual Result<FilePtr> standard_output() = 0;

    virtual Status remove_file(const std::string& path) = 0;
    // The same for a leftover of the suite's own: removed only when the
    // entry itself (a link not followed) belongs to the running user; one of
    // another user's stays, and the call fails with another_users.
    virtual Status remove_own_file(const std::string& path) = 0;
    // Removes the regular file at the path when no process claims it and it
    // belongs to the running user: the temporary file of a run of that user
    // that ended before it was put in place. Fails when it was left (with
    // another_users for another user's), or could not be removed.
    virtual Status remove_abandoned(const std::string& path) = 0;
    // Gives the file at from the path to, replacing a file there in one step,
    // so that the path names either the old file or the new one at every
    // moment.
    virtual Status rename_file(const std::string& from, const std::string& to) = 0;
    // Makes a completed rename in the directory durable.
    virtual Status sync_directory(const std::string& dir_prefix) = 0;

    // Calls visit once for every entry of the directory named by dir_prefix
    // ("" is the current directory), "." and ".." excepted, in no set order:
    // its bare name as the file system holds it, and whether it is a regular
    // file (a link counts as what it leads to). Fails when the directory
    // cannot be read, also when that happens after some entries were visited.
    virtual Status list_directory(const std::string& dir_prefix,
                                  const std::function<void(std::string_view name, bool is_regular_file)>& visit) = 0;
    // Whether the path names a directory; not when nothing is there. Fails
    // when the system cannot tell (a folder on the way that may not be
    // searched, a read error).
    virtual Result<bool> is_directory(const std::string& path) = 0;
    // Who the entry at the path belongs to (a link not followed; "" is the
    // current directory). Where the host keeps no owners that the suite
    // goes by (Windows), every entry is the running user's.
    virtual Result<Owner> owner_of(const std::string& path) = 0;
    // The running user, as owner_of gives an owner.
    virtual Owner this_user() = 0;
    // Whether the file is one that a DOS search among plain files passes
    // over: marked hidden or system (attrib +h, +s); not when nothing is
    // there. Never so on POSIX.
    virtual Result<bool> is_hidden_or_system(const std::string& path) = 0;

    // Holds the directory for this process alone until the handle is dropped
    // or the process ends, however it ends. On POSIX the programs it starts
    // hold it as well, until the last of them ends. Busy when another process
    // holds it; unavailable (with no handle) when the directory cannot be
    // opened to be held; no_locks when its file system keeps no locks (NFS
    // without its lock daemon), for a lock file to stand in. Where the host
    // holds a directory through a file in it (Windows), that file is a
    // hidden one of the caller's name.
    virtual LockResult lock_directory(const std::string& dir_prefix, std::string_view lock_name, FilePtr& handle) = 0;
    // Creates a lock file exclusively, as create_exclusive does, for a
    // directory whose file system keeps no locks. It stays open until the
    // handle is dropped or the process ends; on POSIX the programs this
    // process starts keep it open as well, until the last of them ends, so
    // that remove_unheld tells a lock still held from one left behind.
    virtual Result<FilePtr> create_lock_file(const std::string& path) = 0;
    // Removes the regular file at the path (a link fails) when no process
    // of this machine, this one included, holds it open: a lock file whose
    // holders have all ended. False, the file left as it is, when one does.
    // Fails when that cannot be told, or the file cannot be removed.
    virtual Result<bool> remove_unheld(const std::string& path) = 0;

    // How long a file that another program holds open is waited for before
    // its removal counts as failed: about a minute, as long as a mailer or an
    // editor keeps a list open. Only Windows refuses to remove such a file.
    virtual std::chrono::milliseconds held_file_patience() { return std::chrono::minutes(1); }
};

// The kinds of call that a test build's plan can fail or kill (see
// fault_file_system.h): stat asks what a file is (its size, stamp, owner,
// whether a terminal, a directory, hidden), seek is a rewind.
enum class Call { open, read, write, fsync, close, rename, unlink, list, stat, seek };
inline constexpr int call_kinds = 10;

// The failure of a read that the system reports as an input/output error,
// in the host's words: also what a file that ends before its size said
// gives.
Status input_output_failure();

// The failure that a planned fault of that kind gives, in the host's words,
// as the system would report it: posix_error is the error number the plan
// names (EIO, ENOSPC, EACCES, ...), or 0 for the kind's usual one.
Status planned_failure(Call call, int posix_error);

}  // namespace host
