/*
 * Wraps a host so that its file calls ask a FaultPlan for leave before they reach the base.
 * FaultHost hands out opened files as FaultFile, so calls on them meet the same plan and the same
 * counters. FaultPlan::strike logs the call, counts it and compares it with two independent
 * faults; it then gives back a failure, ends or stops the process, or returns nothing, and the
 * wrapper goes on to the base. A planned failure is returned in place of the base's call, except
 * at close, where the base file is closed as well.
 */
#include "platform/fault_file_system.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace host {

namespace {

// Indexed by the number of a Call, so the order must be that of its enumerators; the assertion
// below checks only how many there are. The same words are matched against FAULT_CALL and written
// to the log and the count file.
const char* const kind_names[] = {"open",   "read",   "write", "fsync", "close",
                                  "rename", "unlink", "list",  "stat",  "seek"};
static_assert(std::size(kind_names) == call_kinds);

// The status a killed process shows on POSIX (128 + SIGKILL), on every host.
constexpr int killed_status = 128 + 9;

// The directory itself, as a directory's calls name it: "" is the current one.
std::string directory_of(const std::string& dir_prefix) { return dir_prefix.empty() ? std::string(".") : dir_prefix; }

// Owns the base's file but only refers to the plan, so the plan must outlive every file opened
// through it. Its calls give the plan no path.
class FaultFile final : public File {
public:
    FaultFile(FilePtr file, FaultPlan& plan) : file_(std::move(file)), plan_(plan) {}

    Result<std::size_t> read(void* buffer, std::size_t size) override {
        if (auto failure = plan_.strike(Call::read)) return *failure;
        return file_->read(buffer, size);
    }
    Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
        if (auto failure = plan_.strike(Call::read)) return *failure;
        return file_->read_at(buffer, size, offset);
    }
    Status write_all(const void* buffer, std::size_t size) override {
        if (auto failure = plan_.strike(Call::write)) return *failure;
        return file_->write_all(buffer, size);
    }
    Status sync() override {
        if (auto failure = plan_.strike(Call::fsync)) return *failure;
        return file_->sync();
    }
    Status close() override {
        // Only the first close is counted or can be struck. The flag is set before the plan is
        // asked, so after a planned failure a second close returns success and does not reach the
        // base file again.
        if (closed_) return {};
        closed_ = true;
        // Closed all the same, as a file whose close fails is.
        auto failure = plan_.strike(Call::close);
        Status closed = file_->close();
        // When both fail, the planned failure is the one reported.
        return failure ? *failure : closed;
    }
    Status rewind() override {
        if (auto failure = plan_.strike(Call::seek)) return *failure;
        return file_->rewind();
    }
    Result<std::uint64_t> size() const override {
        if (auto failure = plan_.strike(Call::stat)) return *failure;
        return file_->size();
    }
    Result<FileStamp> stamp() const override {
        if (auto failure = plan_.strike(Call::stat)) return *failure;
        return file_->stamp();
    }
    Result<bool> owned_by_this_user() const override {
        if (auto failure = plan_.strike(Call::stat)) return *failure;
        return file_->owned_by_this_user();
    }
    Result<bool> is_terminal() const override {
        if (auto failure = plan_.strike(Call::stat)) return *failure;
        return file_->is_terminal();
    }

    const File& base() const { return *file_; }

private:
    FilePtr file_;
    FaultPlan& plan_;
    bool closed_ = false;
};

class FaultHost final : public HostWrapper {
public:
    FaultHost(Host& base, FaultPlan& plan) : HostWrapper(base), base_(base), plan_(plan) {}

    Result<FilePtr> open_for_reading(const std::string& path) override {
        if (auto failure = plan_.strike(Call::open, path)) return *failure;
        return wrapped(base_.open_for_reading(path));
    }
    Result<FilePtr> create_exclusive(const std::string& path) override {
        if (auto failure = plan_.strike(Call::open, path)) return *failure;
        return wrapped(base_.create_exclusive(path));
    }
    Result<FilePtr> claim_file(const std::string& path, const File& created) override {
        if (auto failure = plan_.strike(Call::open, path)) return *failure;
        // The base claims a file of its own making (on Windows, a second
        // handle of it), never the wrapper around it.
        const auto* wrapper = dynamic_cast<const FaultFile*>(&created);
        // A file that is not a FaultFile gives a null pointer here and is passed on as it is.
        return wrapped(base_.claim_file(path, wrapper ? wrapper->base() : created));
    }
    Result<FilePtr> standard_input() override {
        if (auto failure = plan_.strike(Call::open)) return *failure;
        return wrapped(base_.standard_input());
    }
    Result<FilePtr> standard_output() override {
        if (auto failure = plan_.strike(Call::open)) return *failure;
        return wrapped(base_.standard_output());
    }
    Status remove_file(const std::string& path) override {
        if (auto failure = plan_.strike(Call::unlink, path)) return *failure;
        return base_.remove_file(path);
    }
    Status remove_own_file(const std::string& path) override {
        if (auto failure = plan_.strike(Call::unlink, path)) return *failure;
        return base_.remove_own_file(path);
    }
    Status remove_abandoned(const std::string& path) override {
        if (auto failure = plan_.strike(Call::unlink, path)) return *failure;
        return base_.remove_abandoned(path);
    }
    Result<Owner> owner_of(const std::string& path) override {
        if (auto failure = plan_.strike(Call::stat, path)) return *failure;
        return base_.owner_of(path);
    }
    // Passed on without asking the plan, so it is neither logged nor counted.
    Owner this_user() override { return base_.this_user(); }
    Status rename_file(const std::string& from, const std::string& to) override {
        if (auto failure = plan_.strike(Call::rename, from, to)) return *failure;
        return base_.rename_file(from, to);
    }
    Status sync_directory(const std::string& dir_prefix) override {
        if (auto failure = plan_.strike(Call::fsync, directory_of(dir_prefix))) return *failure;
        return base_.sync_directory(dir_prefix);
    }
    Status list_directory(const std::string& dir_prefix,
                          const std::function<void(std::string_view name, bool is_regular_file)>& visit) override {
        if (auto failure = plan_.strike(Call::list, directory_of(dir_prefix))) return *failure;
        return base_.list_directory(dir_prefix, visit);
    }
    Result<bool> is_directory(const std::string& path) override {
        if (auto failure = plan_.strike(Call::stat, directory_of(path))) return *failure;
        return base_.is_directory(path);
    }
    Result<bool> is_hidden_or_system(const std::string& path) override {
        if (auto failure = plan_.strike(Call::stat, path)) return *failure;
        return base_.is_hidden_or_system(path);
    }
    LockResult lock_directory(const std::string& dir_prefix, std::string_view lock_name, FilePtr& handle) override {
        // ENOLCK planned: the directory's file system keeps no locks.
        if (auto failure = plan_.strike(Call::open, dir_prefix))
            return failure->kind() == FailureKind::no_locks ? LockResult::no_locks : LockResult::unavailable;
        // Asked after the strike, so the attempt is still logged and counted as an open when the
        // plan keeps no locks.
        if (plan_.keeps_no_locks()) return LockResult::no_locks;
        FilePtr held;
        LockResult result = base_.lock_directory(dir_prefix, lock_name, held);
        // The caller's handle is replaced only when the base gave one; otherwise it keeps what it
        // held.
        if (held) handle = std::make_unique<FaultFile>(std::move(held), plan_);
        return result;
    }
    Result<FilePtr> create_lock_file(const std::string& path) override {
        if (auto failure = plan_.strike(Call::open, path)) return *failure;
        return wrapped(base_.create_lock_file(path));
    }
    Result<bool> remove_unheld(const std::string& path) override {
        if (auto failure = plan_.strike(Call::unlink, path)) return *failure;
        return base_.remove_unheld(path);
    }
    std::chrono::milliseconds held_file_patience() override {
        return plan_.held_file_patience().value_or(base_.held_file_patience());
    }

private:
    Result<FilePtr> wrapped(Result<FilePtr> opened) {
        // A failed open is handed back unwrapped, since there is no file to take over.
        if (!opened) return opened;
        return FilePtr(std::make_unique<FaultFile>(std::move(*opened), plan_));
    }

    Host& base_;
    FaultPlan& plan_;
};

}  // namespace

// The suffix is empty for the first fault and "_2" for the second. A missing or unknown call name
// leaves target at -1, which equals no kind, so that fault never strikes. FAULT_AT without a
// number at its start reads as 0, which strikes every matching call.
FaultPlan::Strike::Strike(const Variables& variable, const std::string& suffix) {
    const char* call = variable(("FAULT_CALL" + suffix).c_str());
    for (int k = 0; call && k < kinds; ++k)
        if (std::strcmp(call, kind_names[k]) == 0) target = k;
    if (const char* n = variable(("FAULT_AT" + suffix).c_str())) at = std::atol(n);
    if (const char* n = variable(("FAULT_NAME" + suffix).c_str())) {
        names = n;
        any_name = false;
    }
    if (const char* e = variable(("FAULT_ERRNO" + suffix).c_str())) error = std::atoi(e);
}

// Whether the bare name of the path (after either separator) is listed.
bool FaultPlan::Strike::named(std::string_view path) const {
    if (any_name) return true;
    std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Takes the list apart at its commas: for "a.tmp,b.tmp" it compares "a.tmp", then "b.tmp".
    // Without a comma, substr takes the whole rest. Names must match exactly, with case and any
    // blanks around a comma counting.
    for (std::string_view list = names; !list.empty();) {
        std::size_t comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

bool FaultPlan::Strike::looks_at(std::string_view path, std::string_view other) const {
    // One listed name is enough for a rename, whether it is the old or the new one.
    return any_name || named(path) || (other.size() && named(other));
}

bool FaultPlan::Strike::hits(int kind, std::string_view path, std::string_view other) {
    if (kind != target || !looks_at(path, other)) return false;
    // Calls of another kind or on unlisted files have returned already and do not use up a number.
    // With FAULT_CALL=rename, FAULT_NAME=a.tmp and FAULT_AT=2, a rename of b.tmp between two of
    // a.tmp is passed over, the second of a.tmp is struck, and a third goes through.
    const long n = calls.fetch_add(1) + 1;
    return at == 0 || n == at;
}

// Any mode other than "kill" or "stop" leaves both flags false, which means fail.
FaultPlan::FaultPlan(const Variables& variable) : first_(variable, ""), second_(variable, "_2") {
    if (const char* mode = variable("FAULT_MODE")) {
        kill_ = std::strcmp(mode, "kill") == 0;
        stop_ = std::strcmp(mode, "stop") == 0;
    }
    // Opened for appending, so successive runs add to one log. If the open fails, log_ stays null
    // and note does nothing.
    if (const char* path = variable("FAULT_LOG")) log_ = std::fopen(path, "a");
    if (const char* path = variable("FAULT_COUNT")) count_path_ = path;
    if (const char* wait = variable("FAULT_WAIT_MS")) patience_ = std::chrono::milliseconds(std::atoi(wait));
    if (const char* no_locks = variable("FAULT_NO_LOCKS")) no_locks_ = std::strcmp(no_locks, "1") == 0;
}

// Runs only at an orderly end: a planned kill leaves through _Exit, which calls no destructors, so
// no count file is written then. The file is opened with "w", so each run replaces the counts of
// the one before.
FaultPlan::~FaultPlan() {
    if (log_) std::fclose(log_);
    if (count_path_.empty()) return;
    if (std::FILE* f = std::fopen(count_path_.c_str(), "w")) {
        for (int k = 0; k < kinds; ++k) std::fprintf(f, "%s %ld\n", kind_names[k], counts_[k].load());
        std::fclose(f);
    }
}

// Flushed line by line: a killed process writes nothing at its exit.
void FaultPlan::note(int kind, std::string_view path, std::string_view other) {
    if (!log_) return;
    // As one string: an empty view may hold no pointer at all.
    const std::string line = std::string(kind_names[kind]) + " " + std::string(path) + " " + std::string(other) + "\n";
    std::fputs(line.c_str(), log_);
    std::fflush(log_);
}

std::optional<Status> FaultPlan::strike(Call call, std::string_view path, std::string_view other) {
    const int kind = static_cast<int>(call);
    // Noted before anything can strike, so the call at which the process is killed or stopped is
    // already in the log.
    note(kind, path, other);
    // Counted by the first fault's names but for every kind, whatever its FAULT_CALL. A run with
    // only FAULT_NAME and FAULT_COUNT set thus gives the range of FAULT_AT for each kind under
    // those names.
    if (first_.looks_at(path, other)) counts_[kind].fetch_add(1);
    Strike* struck = first_.hits(kind, path, other) ? &first_ : nullptr;
    // hits stands first in the condition because it also counts: the second fault must number this
    // call even when the first has struck it. With both on rename, at 1 and 2, the first rename
    // raises both counters and the second rename meets the second fault. If both hit the same
    // call, the first fault's error is used.
    if (second_.hits(kind, path, other) && !struck) struck = &second_;
    if (!struck) return std::nullopt;
    if (kill_) std::_Exit(killed_status);
#ifndef _WIN32
    // The process halts inside raise; once continued, it returns no failure and the caller makes
    // the real call. On Windows this branch is left out, so a plan that says stop fails the call
    // instead.
    if (stop_) {
        std::raise(SIGSTOP);
        return std::nullopt;
    }
#endif
    return planned_failure(call, struck->error);
}

std::unique_ptr<Host> fault_injecting_host(Host& base, FaultPlan& plan) {
    return std::make_unique<FaultHost>(base, plan);
}

}  // namespace host
