// The file system of a test build: another file system wrapped so that any
// call of it fails, or ends the process, where a plan says, to hold the
// programs to their promise: after any failed or cut-short file operation
// the nodelist directory is in the old state or the new one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace host {

// What to strike, read from variables (the environment, in a test build's
// programs):
//   FAULT_CALL   open | read | write | fsync | close | rename | unlink | list
//                | stat | seek (see Call); taking the lock, creating a lock
//                file, claiming a file and taking a standard stream count
//                as an open (ENOLCK at the directory's lock: its file system
//                keeps no locks), removing an unheld lock file as an unlink
//   FAULT_AT     which call of that kind, counted from 1; 0 fails every one
//   FAULT_NAME   counts only the calls on these bare file names (a list,
//                comma-separated), for the calls that take a path
//   FAULT_MODE   fail (the default), kill, or stop: on POSIX the process
//                stops itself there (SIGSTOP) and, once continued, makes
//                the call as if nothing had struck, so that a test can hold
//                a run at that point while another one runs
//   FAULT_ERRNO  the POSIX error to fail with (default EIO; ENOSPC for write)
//   FAULT_COUNT  a file to which the number of calls of each kind is written
//                at the plan's end (the process's exit), to plan the runs
//   FAULT_LOG    a file to which every call is written as it is made, a line
//                each: its kind and the paths it takes (a directory's sync
//                names the directory), to check the order of the calls
//   FAULT_WAIT_MS  how long a file that another program holds is waited for
//   FAULT_NO_LOCKS  1: the file system keeps no locks, as NFS without its
//                lock daemon: every lock of a directory fails with ENOLCK
// A second fault, struck independently of the first, is planned by the same
// names with _2 appended (FAULT_CALL_2, FAULT_AT_2, FAULT_NAME_2,
// FAULT_ERRNO_2): a failure met while an earlier one is being taken back.
// Calls on an open file take no path: they are counted only by a fault that
// names no files. Console writes are no file calls and are never counted: a
// lost message is not a lost file.
class FaultPlan {
public:
    using Variables = std::function<const char*(const char* name)>;
    explicit FaultPlan(const Variables& variable);
    ~FaultPlan();  // writes FAULT_COUNT's file
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // What the call made now is to do: nothing (go on), or fail with the
    // planned failure. Where the plan says kill, the process ends here at
    // once instead, as if it were killed: nothing flushed, nothing closed.
    // path and other name the files of a call that takes paths.
    std::optional<Status> strike(Call call, std::string_view path = {}, std::string_view other = {});

    // The planned wait for a held file, if the plan names one.
    std::optional<std::chrono::milliseconds> held_file_patience() const { return patience_; }
    // Whether the plan gives a file system that keeps no locks.
    bool keeps_no_locks() const { return no_locks_; }

private:
    struct Strike {
        int target = -1;
        long at = 0;
        std::string names;
        bool any_name = true;
        int error = 0;
        std::atomic<long> calls{0};

        Strike(const Variables& variable, const std::string& suffix);
        bool named(std::string_view path) const;
        bool looks_at(std::string_view path, std::string_view other) const;
        bool hits(int kind, std::string_view path, std::string_view other);
    };
    static constexpr int kinds = call_kinds;

    void note(int kind, std::string_view path, std::string_view other);

    Strike first_;
    Strike second_;
    bool kill_ = false;
    bool stop_ = false;
    bool no_locks_ = false;
    std::atomic<long> counts_[kinds] = {};
    std::FILE* log_ = nullptr;
    std::string count_path_;
    std::optional<std::chrono::milliseconds> patience_;
};

// The host that passes every file call on to base, and every call of a file
// it opens, once the plan has let the call go on; the host's other calls
// (environment, console, programs, waits, numbers) pass unplanned. base and
// plan outlive it.
std::unique_ptr<Host> fault_injecting_host(Host& base, FaultPlan& plan);

}  // namespace host
