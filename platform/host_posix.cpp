// The host layer on Linux. It keeps to POSIX but for /proc/self/exe (where
// the running program lies), posix_fadvise and getrandom, which the BSDs
// and macOS lack or have otherwise: a port there starts from those three.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/host.h"

extern char** environ;

namespace host {
namespace {

// The reason for a name that is there but is no plain file.
constexpr int not_regular_file = -1;

// The one mapping of the system's error numbers to a failure: its kind, and
// its reason in the system's words.
Status failure_of(int error) {
    FailureKind kind = FailureKind::other;
    switch (error) {
    case EACCES: kind = FailureKind::denied; break;
    case EROFS: kind = FailureKind::read_only_file_system; break;
    case EPERM: kind = FailureKind::not_permitted; break;
    case ENOSPC:
    case EDQUOT: kind = FailureKind::full; break;
    case ENOLCK: kind = FailureKind::no_locks; break;
    default: break;
    }
    if (error == not_regular_file) return Status::failure(kind, "not a regular file");
    if (error == 0) return Status::failure(kind, "reason not known");
    return Status::failure(kind, std::strerror(error));
}

Status failure_of_errno() { return failure_of(errno); }

Status another_users_file() { return Status::failure(FailureKind::another_users, "another user's file"); }

// The user's name, or its number where the system knows none.
std::string user_name(uid_t uid) {
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

Owner owner_from(const struct stat& st) {
    return Owner{static_cast<std::uint64_t>(st.st_uid), user_name(st.st_uid),
                 S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0};
}

// The directory itself for opendir and friends: "" means the current one.
std::string directory_of(const std::string& dir_prefix) { return dir_prefix.empty() ? std::string(".") : dir_prefix; }

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path) { return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

class PosixFile final : public File {
public:
    // A borrowed descriptor (a standard stream) stays open for the process's
    // own exit path.
    explicit PosixFile(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    ~PosixFile() override {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }

    Result<std::size_t> read(void* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return failure_of_errno();
        }
    }

    Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
        for (;;) {
            ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return failure_of_errno();
        }
    }

    Status write_all(const void* buffer, std::size_t size) override {
        const char* p = static_cast<const char*>(buffer);
        while (size > 0) {
            ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return failure_of_errno();
            }
            if (n == 0) return failure_of(ENOSPC);
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    }

    Status sync() override { return ::fsync(fd_) == 0 ? Status() : failure_of_errno(); }

    Status close() override {
        if (fd_ < 0) return {};
        const int fd = fd_;
        fd_ = -1;
        if (owned_) return ::close(fd) == 0 ? Status() : failure_of_errno();
        // A borrowed stream stays open; the close of a copy reports what the
        // system deferred (a write to a file on a network) all the same.
        const int copy = ::dup(fd);
        if (copy < 0) return failure_of_errno();
        return ::close(copy) == 0 ? Status() : failure_of_errno();
    }

    Status rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0 ? Status() : failure_of_errno(); }

    Result<std::uint64_t> size() const override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return failure_of_errno();
        return static_cast<std::uint64_t>(st.st_size);
    }

    Result<FileStamp> stamp() const override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return failure_of_errno();
        auto nanoseconds = [](const struct timespec& t) {
            return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
        };
        return FileStamp{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::uint64_t>(st.st_size),
                         nanoseconds(st.st_mtim),
                         nanoseconds(st.st_ctim),
                         static_cast<std::uint64_t>(st.st_nlink)};
    }

    Result<bool> owned_by_this_user() const override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return failure_of_errno();
        return st.st_uid == ::geteuid();
    }

    // Anything but a terminal answers ENOTTY (EINVAL on some systems); a
    // descriptor that is not open fails.
    Result<bool> is_terminal() const override {
        if (::isatty(fd_) == 1) return true;
        if (errno == EBADF) return failure_of_errno();
        return false;
    }

private:
    int fd_;
    bool owned_;
};

// Whether the descriptor, opened without waiting, is a regular file, which
// is then read with waiting as usual; anything else is closed, with the
// reason why not.
Status check_opened_regular_file(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        Status why = failure_of(::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : not_regular_file);
        ::close(fd);
        return why;
    }
    return {};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path opened without following a link or waiting on a FIFO, and
// locked for this process alone; -1 when either fails, its reason in why.
int open_locked(const std::string& path, Status& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = failure_of_errno();
        return -1;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        why = failure_of_errno();
        ::close(fd);
        return -1;
    }
    return fd;
}

class PosixHost final : public Host {
public:
    Result<FilePtr> open_for_reading(const std::string& path) override {
        // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // ELOOP is also a loop of links on the way: only a link at the
            // path itself is one the suite refuses to read through.
            struct stat st;
            if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return link_failure();
            return failure_of_errno();
        }
        if (Status why = check_opened_regular_file(fd); !why) return why;
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        return FilePtr(std::make_unique<PosixFile>(fd));
    }

    Result<FilePtr> create_exclusive(const std::string& path) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return failure_of_errno();
        return FilePtr(std::make_unique<PosixFile>(fd));
    }

    Result<FilePtr> claim_file(const std::string& path, const File& created) override {
        Status why;
        int fd = open_locked(path, why);
        if (fd < 0) return why;
        // A remover that had the lock first has unlinked the file meanwhile:
        // the path then names another file, or the one locked has no name.
        struct stat claimed;
        auto made = created.stamp();
        if (::fstat(fd, &claimed) != 0 || !made || static_cast<std::uint64_t>(claimed.st_dev) != made->device ||
            static_cast<std::uint64_t>(claimed.st_ino) != made->id || claimed.st_nlink == 0) {
            ::close(fd);
            return failure_of(EEXIST);
        }
        return FilePtr(std::make_unique<PosixFile>(fd));
    }

    Result<FilePtr> standard_input() override { return FilePtr(std::make_unique<PosixFile>(0, false)); }
    Result<FilePtr> standard_output() override { return FilePtr(std::make_unique<PosixFile>(1, false)); }

    Status remove_file(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? Status() : failure_of_errno();
    }

    Status remove_own_file(const std::string& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return failure_of_errno();
        if (st.st_uid != ::geteuid()) return another_users_file();
        return ::unlink(path.c_str()) == 0 ? Status() : failure_of_errno();
    }

    Status remove_abandoned(const std::string& path) override {
        Status why;
        int fd = open_locked(path, why);
        if (fd < 0) return why;
        // The lock held, the path must still name the file locked: a claimed one
        // renamed into place meanwhile is not this path's any more. Another
        // user's run left it, or put it there: not this run's to remove.
        struct stat locked, named;
        errno = 0;
        const bool own = ::fstat(fd, &locked) == 0 && locked.st_uid == ::geteuid();
        bool removed = own && S_ISREG(locked.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
                       same_file(locked, named) && ::unlink(path.c_str()) == 0;
        if (!removed) why = errno == 0 && !own ? another_users_file() : failure_of_errno();
        ::close(fd);  // read-only: its close loses nothing
        return why;
    }

    Status rename_file(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? Status() : failure_of_errno();
    }

    Status sync_directory(const std::string& dir_prefix) override {
        int fd = ::open(directory_of(dir_prefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return failure_of_errno();
        Status synced = ::fsync(fd) == 0 ? Status() : failure_of_errno();
        ::close(fd);  // read-only: its close loses nothing
        return synced;
    }

    Status list_directory(const std::string& dir_prefix,
                          const std::function<void(std::string_view name, bool is_regular_file)>& visit) override {
        DIR* dir = ::opendir(directory_of(dir_prefix).c_str());
        if (dir == nullptr) return failure_of_errno();
        // readdir tells the end and a failure apart only by errno.
        for (errno = 0;; errno = 0) {
            dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno == 0) break;
                Status why = failure_of_errno();
                ::closedir(dir);
                return why;
            }
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            // The entry's type where the file system gives it; a link or an
            // unknown type is looked at through stat.
            bool regular = entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                                       is_regular_file(dir_prefix + std::string(name)));
            visit(name, regular);
        }
        ::closedir(dir);
        return {};
    }

    Result<bool> is_directory(const std::string& path) override {
        struct stat st;
        if (::stat(path.empty() ? "." : path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return failure_of_errno();
    }

    Result<bool> is_hidden_or_system(const std::string&) override { return false; }

    Result<Owner> owner_of(const std::string& path) override {
        struct stat st;
        if (::lstat(path.empty() ? "." : path.c_str(), &st) != 0) return failure_of_errno();
        return owner_from(st);
    }

    Owner this_user() override { return Owner{::geteuid(), user_name(::geteuid())}; }

    LockResult lock_directory(const std::string& dir_prefix, std::string_view, FilePtr& handle) override {
        // Not closed on exec, this one descriptor alone: the unpacker that the
        // command interpreter starts holds the lock too, so that a run killed
        // while its unpacker writes lets no other in until that unpacker ends.
        int fd = ::open(directory_of(dir_prefix).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return LockResult::unavailable;
        // flock belongs to the open file: the kernel drops it when the last
        // process that holds it dies, so a killed run never blocks the next one.
        // Its one other failure is ENOLCK (NFS without its lock daemon).
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? LockResult::busy : LockResult::no_locks;
        }
        handle = std::make_unique<PosixFile>(fd);
        return LockResult::held;
    }

    Result<FilePtr> create_lock_file(const std::string& path) override {
        // Not closed on exec, as the directory's own lock.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd < 0) return failure_of_errno();
        return FilePtr(std::make_unique<PosixFile>(fd));
    }

    Result<bool> remove_unheld(const std::string& path) override {
        struct stat lock;
        if (::lstat(path.c_str(), &lock) != 0) return failure_of_errno();
        if (!S_ISREG(lock.st_mode)) return failure_of(not_regular_file);
        // Only the descriptors of this user's processes can be seen (all of
        // them as root): another user's file may be held unseen.
        if (lock.st_uid != ::geteuid() && ::geteuid() != 0)
            return Status::failure(FailureKind::other, "another user's file, whose processes are not seen from here");
        auto held = held_anywhere(lock);
        if (!held) return held.status();
        if (*held) return false;
        // A run that took it for left behind at the same moment may have
        // removed it and made its own meanwhile: only this file goes.
        struct stat now;
        if (::lstat(path.c_str(), &now) != 0) return failure_of_errno();
        if (!same_file(lock, now)) return false;
        if (::unlink(path.c_str()) != 0) return failure_of_errno();
        return true;
    }

private:
    // Whether a process of this machine has the file open, as its
    // descriptors in /proc show: the one way to see a lock file held by a
    // killed run's unpacker, which inherited it.
    static Result<bool> held_anywhere(const struct stat& file) {
        DIR* processes = ::opendir("/proc");
        if (processes == nullptr) return failure_of_errno();
        bool held = false;
        for (dirent* process; !held && (process = ::readdir(processes)) != nullptr;) {
            if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
            const std::string fds = std::string("/proc/") + process->d_name + "/fd";
            DIR* open_files = ::opendir(fds.c_str());
            if (open_files == nullptr) continue;  // ended meanwhile, or another user's
            for (dirent* fd; !held && (fd = ::readdir(open_files)) != nullptr;) {
                struct stat st;
                held =
                    fd->d_name[0] != '.' && ::stat((fds + "/" + fd->d_name).c_str(), &st) == 0 && same_file(st, file);
            }
            ::closedir(open_files);
        }
        ::closedir(processes);
        return held;
    }

public:
    std::optional<std::string> environment(const char* name) override;
    void console_write(std::string_view text) override;
    bool console_is_terminal() override;
    bool terminal_takes_utf8() override;
    std::optional<std::string> find_program(std::string_view name) override;
    std::string program_lookup_places(std::string_view program) override;
    std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override;
    InterpreterEnd run_through_interpreter(const std::string& interpreter, const std::optional<std::string>& program,
                                           const std::vector<std::string>& words) override;
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    std::uint64_t random_number() override;

private:
    int console_terminal_ = -1;  // not asked yet: the console stays what it was
};

}  // namespace

Host& real_host() {
    static PosixHost host;
    return host;
}

Status input_output_failure() { return failure_of(EIO); }

Status planned_failure(Call call, int posix_error) {
    return failure_of(posix_error != 0 ? posix_error : call == Call::write ? ENOSPC : EIO);
}

std::string full_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return path.empty() ? "." : path;
    std::string full(here);
    if (full.back() != '/') full += '/';
    return full + path;
}

std::string machine_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "an unnamed machine";
    return name;
}

long process_id() { return static_cast<long>(::getpid()); }

std::string command_word(std::string_view word) {
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:,@%=") ==
            std::string_view::npos)
        return std::string(word);
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

char directory_separator() { return '/'; }

bool is_absolute_path(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::optional<std::string> PosixHost::environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free descriptor, which is this one.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    return true;
}

void keep_running_when_pipes_close() { ::signal(SIGPIPE, SIG_IGN); }

void PosixHost::console_write(std::string_view text) {
    const char* p = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        ssize_t n = ::write(2, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere left to report a console failure
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool PosixHost::terminal_takes_utf8() {
    // The locale's name as setlocale would choose it: LC_ALL, LC_CTYPE, LANG.
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    auto dot = name.find('.');
    if (dot == std::string::npos) return false;
    std::string codeset;
    for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1))
        if (c != '-') codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return codeset == "utf8";
}

bool PosixHost::console_is_terminal() {
    if (console_terminal_ < 0) console_terminal_ = ::isatty(2) == 1 ? 1 : 0;
    return console_terminal_ == 1;
}

std::uint64_t PosixHost::random_number() {
    std::uint64_t number = 0;
    if (::getrandom(&number, sizeof number, 0) == static_cast<ssize_t>(sizeof number)) return number;
    // A kernel before 3.17 has no getrandom: the clock is what is left.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<char> interpreter_character(std::string_view word) {
    // Inside double quotes a POSIX shell still expands $ and `, takes \ and
    // " as its own, and an interactive one ! as well; a DOS-like interpreter
    // expands %NAME% and !NAME!. A control byte may end the line.
    for (char c : word)
        if (std::string_view("\"$`\\%!").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7F)
            return c;
    return std::nullopt;
}

InterpreterEnd PosixHost::run_through_interpreter(const std::string& interpreter,
                                                  const std::optional<std::string>& program,
                                                  const std::vector<std::string>& words) {
    // Only the unpacker found beside the running program or in an absolute
    // PATH entry is started, never one the interpreter would look up itself.
    if (!program) return {InterpreterRun::not_started};
    // Every word in double quotes, whatever it holds: with the characters
    // above refused, no interpreter reads anything of a path as its own.
    std::string line;
    std::vector<std::string> all{*program};
    all.insert(all.end(), words.begin(), words.end());
    for (const std::string& word : all) {
        if (interpreter_character(word)) return {InterpreterRun::unsafe};
        if (!line.empty()) line += ' ';
        line += '"' + word + '"';
    }
    const auto status = run_and_wait(interpreter, {interpreter, "/c", line});
    if (!status) return {InterpreterRun::not_started};
    return {InterpreterRun::ran, *status};
}

std::optional<int> PosixHost::run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An ignored SIGPIPE would be inherited: the unpacker gets the default.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::nullopt;
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
        // It was started and is no child of ours any more: nothing tells how it ended.
        if (errno != EINTR) return 128;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::optional<std::string> PosixHost::find_program(std::string_view name) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        auto slash = dir.rfind('/');
        if (slash != std::string::npos) {
            std::string candidate = dir.substr(0, slash + 1) + std::string(name);
            if (is_executable_file(candidate)) return candidate;
        }
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty entry, ".", or any other relative one names a directory
        // by where the run happens to be, which is never searched.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = std::string(dir) + "/" + std::string(name);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::string PosixHost::program_lookup_places(std::string_view program) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') + 1);
    return "beside " + std::string(program) + " (" + dir + "), then in the absolute directories of PATH";
}

std::string program_as_typed(std::string_view name) { return std::string(name); }

std::string setting_command(std::string_view name, std::string_view value) {
    return "export " + std::string(name) + "=" + command_word(value);
}

std::string with_line_ends(std::string_view text) { return std::string(text); }

std::string manual_page_reference(std::string_view name) { return "man " + std::string(name); }

}  // namespace host
