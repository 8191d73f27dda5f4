// A file system held in memory, for unit tests of the steps that reach their
// files through host::FileSystem: states that are hard to make on disk (a
// FIFO or a link where a file belongs, another user's file, a claimed file,
// a held lock), any call failed on purpose, and a run cut short at any call.
//
// Paths are the suite's: a directory prefix ("" is the current directory,
// else ending in '/' or '\\', both taken as the separator) and a bare name.
// As on POSIX, names are kept in the case they were made and looked up
// exactly; finding a name whatever its case is the suite's own business.
// As on Windows (Host::windows), a name answers in any case of its letters
// and keeps the case it was made or last renamed in, a file open for
// reading can be neither removed nor renamed nor replaced, and one open for
// writing cannot be read: the rules of host_windows.cpp, whose failures the
// same calls give here.
//
// Durability: every call that completed has happened, but a crash (a power
// cut) loses what had not reached the disk: the bytes written to a file
// since its last File::sync, and every creation, rename and removal in a
// directory since its last sync_directory. after_crash() gives the state
// with all of those name changes lost; a table can also ask for the states
// in which the first of them survived, in the order they were made (a
// journaling file system writes its journal in order), or any choice of
// them (POSIX promises no order at all before the sync). On Windows the
// host's rename is written through: it reaches the disk at once with every
// change made before it, and sync_directory changes nothing.
#pragma once

#include <cstdint>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace tests {

// Every kind of call, for tables that fail each call of a step in turn.
inline constexpr host::Call every_call[] = {
    host::Call::open,   host::Call::read,   host::Call::write, host::Call::fsync, host::Call::close,
    host::Call::rename, host::Call::unlink, host::Call::list,  host::Call::stat,  host::Call::seek};
static_assert(std::size(every_call) == host::call_kinds);

// The choices of name changes kept that a table sweeps a crash with, for
// MemoryFileSystem::after_crash: the first k of the unsynced ones for every
// k (none at all among them), and when there are no more than
// every_choice_up_to of them, every choice.
std::vector<std::vector<bool>> crash_choices(long unsynced, long every_choice_up_to = 0);

class MemoryFileSystem : public host::Host {
public:
    // Whose rules of names, open files and durability the file system keeps.
    enum class Host { posix, windows };
    explicit MemoryFileSystem(Host host = Host::posix) : host_(host) {}
    // A copy holds the same entries and bytes and nothing of the process
    // that used the original: no open files, claims, locks or plans. It is
    // the next process on the same disk, as after a kill: what had not
    // reached the disk is still on its way there, and a crash of the copy
    // can lose it.
    MemoryFileSystem(const MemoryFileSystem& other);
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
    ~MemoryFileSystem() override;

    // Making a state. None of these is counted or fails; a file made so
    // counts as synced. A directory is made with its parents.
    void add_directory(const std::string& path);
    void add_file(const std::string& path, std::string_view bytes);
    // An entry that is neither a file nor a directory: a FIFO, a device.
    void add_special(const std::string& path);
    // A symbolic link to the target's path, which need not exist.
    void add_link(const std::string& path, const std::string& target);
    void mark_hidden(const std::string& path);
    void mark_system(const std::string& path);
    // The entry belongs to another user than the one the suite runs as.
    void mark_foreign(const std::string& path);
    // Another running process claims the file, or holds the directory.
    void claim_elsewhere(const std::string& path);
    void lock_elsewhere(const std::string& dir_prefix);
    // The file system keeps no locks, as NFS without its lock daemon:
    // lock_directory gives no_locks. claim_elsewhere holds a lock file open
    // in another process of this machine.
    void keep_no_locks() { locks_kept_ = false; }
    void set_standard_input(std::string_view bytes);

    // Looking at a state.
    enum class Kind { file, directory, special, link };
    // The bytes of the regular file at the path (through a link), or nothing.
    std::optional<std::string> contents(const std::string& path) const;
    std::optional<Kind> kind_of(const std::string& path) const;
    // Every entry of the directory by its bare name: a file's bytes, or
    // "<directory>", "<special>", "<link to TARGET>". Two states compare
    // equal when their directories do.
    std::map<std::string, std::string> directory(const std::string& dir_prefix) const;
    std::string standard_output_bytes() const;

    // Failing a call on purpose. The fault strikes the at'th call of its
    // kind (counted from 1) or, with at 0, every one; with names, only
    // calls on files of those bare names count (a rename's either name, a
    // directory's own name, the name an open file was opened by). Faults
    // planned side by side count independently.
    struct Fault {
        host::Call call = host::Call::open;
        long at = 1;
        std::vector<std::string> names;
        host::FailureKind kind = host::FailureKind::other;
        std::string reason;  // "" for the usual one: a full disk for write, else an input/output error
    };
    void fail(host::Call call, long at, std::vector<std::string> names = {},
              host::FailureKind kind = host::FailureKind::other, std::string reason = {});

    // Crashing: the at'th call counted over every kind (from 1), or of one
    // kind only, does not happen, and from it on the file system is frozen:
    // every call fails and changes nothing. With throws, the crashing call
    // throws Crashed, which nothing in the suite catches; a call reached
    // while an exception unwinds fails quietly instead, as does every call
    // after the crash.
    struct Crashed {};
    void crash_at(long at, std::optional<host::Call> only = std::nullopt, bool throws = true);
    bool crashed() const { return crashed_; }
    // What the next run finds after the crash (or now, when none struck):
    // a copy of the state with every byte written since its file's last
    // sync lost, and every name change not yet on disk.
    MemoryFileSystem after_crash() const;
    // The same, but the first kept of the name changes not yet on disk
    // survived, in the order they were made: with kept at
    // unsynced_changes(), every one.
    MemoryFileSystem after_crash(long kept) const;
    // The same, each of them kept as chosen, in the order they were made.
    MemoryFileSystem after_crash(const std::vector<bool>& kept) const;
    // The creations, renames and removals that a crash now could lose.
    long unsynced_changes() const { return static_cast<long>(unsynced_.size()); }
    // How many name changes were made so far, by this process and those
    // before it on the same disk.
    long changes_made() const { return changes_made_; }
    // The choice for after_crash that loses each unsynced change made before
    // the first `made` ones counted and keeps every later one: a process's
    // changes that reach the disk before those of the process before it.
    std::vector<bool> lost_before(long made) const;
    bool windows() const { return host_ == Host::windows; }

    // The calls counted so far, of every kind: the number of crash points
    // that a step offers.
    long calls() const { return calls_; }
    long calls_of(host::Call call) const;

    // host::FileSystem
    host::Result<host::FilePtr> open_for_reading(const std::string& path) override;
    host::Result<host::FilePtr> create_exclusive(const std::string& path) override;
    host::Result<host::FilePtr> claim_file(const std::string& path, const host::File& created) override;
    host::Result<host::FilePtr> standard_input() override;
    host::Result<host::FilePtr> standard_output() override;
    host::Status remove_file(const std::string& path) override;
    host::Status remove_own_file(const std::string& path) override;
    host::Status remove_abandoned(const std::string& path) override;
    host::Result<host::Owner> owner_of(const std::string& path) override;
    host::Owner this_user() override;
    host::Status rename_file(const std::string& from, const std::string& to) override;
    host::Status sync_directory(const std::string& dir_prefix) override;
    host::Status list_directory(const std::string& dir_prefix,
                                const std::function<void(std::string_view name, bool is_regular_file)>& visit) override;
    host::Result<bool> is_directory(const std::string& path) override;
    host::Result<bool> is_hidden_or_system(const std::string& path) override;
    host::LockResult lock_directory(const std::string& dir_prefix, std::string_view lock_name,
                                    host::FilePtr& handle) override;
    host::Result<host::FilePtr> create_lock_file(const std::string& path) override;
    host::Result<bool> remove_unheld(const std::string& path) override;
    std::chrono::milliseconds held_file_patience() override { return std::chrono::milliseconds(0); }

    // The rest of a run's host, in memory: an environment the test sets (a
    // copy keeps it, as the next process on the same machine would), a
    // console that collects what is said to it, the programs a test
    // installs (run in process, on this host), a clock that only a wait
    // moves on, and numbers drawn from a counter that no two draws of a test
    // share.
    void set_environment(const std::string& name, std::string value) { environment_[name] = std::move(value); }
    const std::string& console_text() const { return console_; }
    void set_console_is_terminal(bool terminal) { console_terminal_ = terminal; }
    std::optional<std::string> environment(const char* name) override;
    void console_write(std::string_view text) override { console_ += text; }
    bool console_is_terminal() override { return console_terminal_; }
    bool terminal_takes_utf8() override { return false; }
    // A program's main routine, handed this host and its arguments
    // (argument 0 included): what find_program finds, as "/bin/NAME", and
    // run_and_wait runs.
    using Program = std::function<int(host::Host& host, const std::vector<std::string>& arguments)>;
    void install_program(const std::string& name, Program program) { programs_[name] = std::move(program); }
    std::optional<std::string> find_program(std::string_view name) override;
    std::string program_lookup_places(std::string_view program) override {
        return "beside " + std::string(program) + " (nowhere: the file system is in memory)";
    }
    std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override;
    host::InterpreterEnd run_through_interpreter(const std::string&, const std::optional<std::string>&,
                                                 const std::vector<std::string>&) override {
        return {};
    }
    std::chrono::steady_clock::time_point now() override { return clock_; }
    void sleep_for(std::chrono::milliseconds duration) override { clock_ += duration; }
    std::uint64_t random_number() override;

    struct Node;
    class OpenFile;
    using NodePtr = std::shared_ptr<Node>;

    // The gate every counted call passes: a crash or a fault that strikes
    // it, else success. File calls name the file they were opened by.
    host::Status pass(host::Call call, std::string_view path, std::string_view other = {});
    // A new stamp of change, for a node that changed now.
    std::uint64_t next_change() { return ++changes_; }

private:
    struct Plan {
        Fault fault;
        long seen = 0;
    };
    // A creation, rename or removal: what each path it touched names after
    // it (nothing: removed).
    struct Change {
        std::vector<std::pair<std::string, NodePtr>> paths;
        long number = 0;  // counted over changes_made()
    };

    // The key an entry of the path lies under: the path's own, or on
    // Windows one that differs from it in case only.
    std::optional<std::string> stored_key(const std::string& path) const;
    bool same_key(const std::string& a, const std::string& b) const;
    NodePtr find(const std::string& path) const;  // the entry itself, a link unfollowed
    NodePtr follow(const std::string& path) const;
    NodePtr make_node(int kind);
    // A state made by hand: on disk at once.
    void put(const std::string& path, NodePtr node);
    // A change by a call: on its way to the disk.
    void change(Change made);
    void make_durable(std::size_t index);
    host::Status error(int which) const;
    bool parent_exists(const std::string& path) const;
    bool holds_directory(const std::string& path) const;  // uncounted

    Host host_ = Host::posix;
    std::map<std::string, NodePtr> entries_;  // by path, separators as '/'
    std::map<std::string, NodePtr> durable_;  // the entries as the disk holds them
    std::vector<Change> unsynced_;            // the changes since, in the order they were made
    std::map<std::string, bool> locks_elsewhere_;
    bool locks_kept_ = true;
    std::map<std::string, std::weak_ptr<int>> locks_;  // held while a handle holds its token
    std::shared_ptr<Node> standard_input_, standard_output_;
    std::vector<Plan> plans_;
    std::optional<host::Call> crash_only_;
    long crash_at_ = 0;
    bool crash_throws_ = true;
    bool crashed_ = false;
    long calls_ = 0, changes_made_ = 0;
    long kind_calls_[host::call_kinds] = {};
    std::uint64_t changes_ = 0, ids_ = 0;
    std::map<std::string, std::string> environment_;
    std::map<std::string, Program> programs_;
    std::string console_;
    bool console_terminal_ = false;
    std::chrono::steady_clock::time_point clock_{};
};

}  // namespace tests
