// The host layer on Linux. It keeps to POSIX but for /proc/self/exe (where
// the running program lies) and posix_fadvise, which the BSDs and macOS
// lack or have otherwise: a port there starts from those two.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/fault_points.h"
#include "platform/host.h"

extern char** environ;

namespace host {
namespace {

// A handle here is a descriptor that open() gave, so it fits an int.
int fd_of(File::Native handle) { return static_cast<int>(handle); }

// The system's reason for the last call that failed; not_regular_file stands
// for a name that is there but is no plain file.
constexpr int not_regular_file = -1;
int failure_reason = 0;

void note_failure(int reason = errno) { failure_reason = reason; }

// A fault point of a test build that strikes fails with this reason, or
// with the one its plan names.
bool struck(fault::Call call, int reason, std::string_view path = {}, std::string_view other = {}) {
    if (!fault::strikes(call, path, other)) return false;
    note_failure(fault::error_number(reason));
    return true;
}

// The directory itself for opendir and friends: "" means the current one.
std::string directory_of(const std::string& dir_prefix) { return dir_prefix.empty() ? std::string(".") : dir_prefix; }

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path) { return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

// Bytes read at a time: the copy out of the page cache runs fastest into a
// page-aligned buffer that stays in the processor's cache.
constexpr std::size_t read_window = 64 * 1024;

}  // namespace

FailureKind last_failure_kind() {
    switch (failure_reason) {
    case EACCES:
    case EPERM:
    case EROFS: return FailureKind::denied;
    case ENOSPC:
    case EDQUOT: return FailureKind::full;
    default: return FailureKind::other;
    }
}

std::chrono::milliseconds held_file_patience() { return std::chrono::milliseconds(fault::wait_milliseconds(60000)); }

std::string last_failure_reason() {
    if (failure_reason == not_regular_file) return "not a regular file";
    if (failure_reason == 0) return "reason not known";
    return std::strerror(failure_reason);
}

std::string full_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return path.empty() ? "." : path;
    std::string full(here);
    if (full.back() != '/') full += '/';
    return full + path;
}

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

bool is_hidden_or_system(const std::string&) { return false; }

bool read_to_end(File& file, std::uint64_t offset,
                 const std::function<bool(const unsigned char*, std::size_t)>& visit) {
    struct stat st;
    if (::fstat(fd_of(file.handle()), &st) != 0) {
        note_failure();
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // Mapped, so page-aligned.
    void* buffer = ::mmap(nullptr, read_window, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) {
        note_failure();
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    bool ok = true;
    while (offset < size) {
        if (struck(fault::Call::read, EIO)) {
            ok = false;
            break;
        }
        ssize_t n = ::pread(fd_of(file.handle()), bytes, read_window, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A file that ends before its size said has shrunk meanwhile.
        if (n <= 0) {
            note_failure(n < 0 ? errno : EIO);
            ok = false;
            break;
        }
        if (!visit(bytes, static_cast<std::size_t>(n))) break;
        offset += static_cast<std::uint64_t>(n);
    }
    ::munmap(buffer, read_window);
    return ok;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool list_directory(const std::string& dir_prefix,
                    const std::function<void(std::string_view name, bool is_regular_file)>& visit) {
    if (struck(fault::Call::list, EIO, directory_of(dir_prefix))) return false;
    DIR* dir = ::opendir(directory_of(dir_prefix).c_str());
    if (dir == nullptr) {
        note_failure();
        return false;
    }
    // readdir tells the end and a failure apart only by errno.
    for (errno = 0;; errno = 0) {
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno == 0) break;
            note_failure();
            ::closedir(dir);
            return false;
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
    return true;
}

bool remove_file(const std::string& path) {
    if (struck(fault::Call::unlink, EIO, path)) return false;
    if (::unlink(path.c_str()) == 0) return true;
    note_failure();
    return false;
}

bool rename_file(const std::string& from, const std::string& to) {
    if (struck(fault::Call::rename, EIO, from, to)) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    note_failure();
    return false;
}

bool sync_directory(const std::string& dir_prefix) {
    if (struck(fault::Call::fsync, EIO, directory_of(dir_prefix))) return false;
    int fd = ::open(directory_of(dir_prefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        note_failure();
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    if (!ok) note_failure();
    ::close(fd);  // read-only: its close loses nothing
    return ok;
}

File::File(File&& other) noexcept : handle_(other.handle_), owned_(other.owned_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (owned_ && handle_ >= 0) ::close(fd_of(handle_));
        handle_ = other.handle_;
        owned_ = other.owned_;
        other.handle_ = -1;
    }
    return *this;
}

File::~File() {
    if (owned_ && handle_ >= 0) ::close(fd_of(handle_));
}

long File::read(void* buffer, std::size_t size) {
    if (struck(fault::Call::read, EIO)) return -1;
    for (;;) {
        ssize_t n = ::read(fd_of(handle_), buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            note_failure();
            return -1;
        }
    }
}

long File::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
    if (struck(fault::Call::read, EIO)) return -1;
    for (;;) {
        ssize_t n = ::pread(fd_of(handle_), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            note_failure();
            return -1;
        }
    }
}

bool File::write_all(const void* buffer, std::size_t size) {
    if (struck(fault::Call::write, ENOSPC)) return false;
    const char* p = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = ::write(fd_of(handle_), p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            note_failure();
            return false;
        }
        if (n == 0) {
            note_failure(ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::sync() {
    if (struck(fault::Call::fsync, EIO)) return false;
    if (::fsync(fd_of(handle_)) == 0) return true;
    note_failure();
    return false;
}

bool File::close() {
    if (handle_ < 0) return true;
    int fd = fd_of(handle_);
    handle_ = -1;
    bool failed_on_purpose = fault::strikes(fault::Call::close);  // closed all the same, as a failed close is
    if (::close(fd) == 0 && !failed_on_purpose) return true;
    note_failure(failed_on_purpose ? EIO : errno);
    return false;
}

bool File::rewind() {
    if (::lseek(fd_of(handle_), 0, SEEK_SET) == 0) return true;
    note_failure();
    return false;
}

std::uint64_t File::size() const {
    struct stat st;
    return ::fstat(fd_of(handle_), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t File::position() const {
    off_t at = ::lseek(fd_of(handle_), 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

namespace {

// Whether the descriptor, opened without waiting, is a regular file, which
// is then read with waiting as usual; anything else is closed, its reason noted.
bool is_opened_regular_file(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        note_failure(::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : not_regular_file);
        ::close(fd);
        return false;
    }
    return true;
}

}  // namespace

std::optional<File> open_for_reading(const std::string& path) {
    if (struck(fault::Call::open, EIO, path)) return std::nullopt;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        note_failure();
        return std::nullopt;
    }
    if (!is_opened_regular_file(fd)) return std::nullopt;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return File(fd);
}

std::optional<File> open_own_file(const std::string& path) {
    if (struck(fault::Call::open, EIO, path)) return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        note_failure(errno == ELOOP ? not_regular_file : errno);
        return std::nullopt;
    }
    if (!is_opened_regular_file(fd)) return std::nullopt;
    return File(fd);
}

bool owned_by_this_user(const File& file) {
    struct stat st;
    return ::fstat(fd_of(file.handle()), &st) == 0 && st.st_uid == ::geteuid();
}

std::optional<FileStamp> stamp_of(const File& file) {
    struct stat st;
    if (::fstat(fd_of(file.handle()), &st) != 0) {
        note_failure();
        return std::nullopt;
    }
    return FileStamp{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
}

std::optional<File> create_exclusive(const std::string& path) {
    if (struck(fault::Call::open, EIO, path)) return std::nullopt;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        note_failure();
        return std::nullopt;
    }
    return File(fd);
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path opened without following a link or waiting on a FIFO, and
// locked for this process alone; -1 when either fails.
int open_locked(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        note_failure();
        return -1;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        note_failure();
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<File> claim_file(const std::string& path, const File& created) {
    if (struck(fault::Call::open, EIO, path)) return std::nullopt;
    int fd = open_locked(path);
    if (fd < 0) return std::nullopt;
    // A remover that had the lock first has unlinked the file meanwhile.
    struct stat claimed, made;
    if (::fstat(fd, &claimed) != 0 || ::fstat(fd_of(created.handle()), &made) != 0 || !same_file(claimed, made) ||
        claimed.st_nlink == 0) {
        note_failure(EEXIST);
        ::close(fd);
        return std::nullopt;
    }
    return File(fd);
}

bool remove_abandoned(const std::string& path) {
    if (struck(fault::Call::unlink, EIO, path)) return false;
    int fd = open_locked(path);
    if (fd < 0) return false;
    // The lock held, the path must still name the file locked: a claimed one
    // renamed into place meanwhile is not this path's any more.
    struct stat locked, named;
    bool removed = ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
                   same_file(locked, named) && ::unlink(path.c_str()) == 0;
    if (!removed) note_failure();
    ::close(fd);  // read-only: its close loses nothing
    return removed;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LockResult lock_directory(const std::string& dir_prefix, std::optional<File>& handle) {
    if (struck(fault::Call::open, EIO, dir_prefix)) return LockResult::unavailable;
    // Not closed on exec, this one descriptor alone: the unpacker that the
    // command interpreter starts holds the lock too, so that a run killed
    // while its unpacker writes lets no other in until that unpacker ends.
    int fd = ::open(directory_of(dir_prefix).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        note_failure();
        return LockResult::unavailable;
    }
    // flock belongs to the open file: the kernel drops it when the last
    // process that holds it dies, so a killed run never blocks the next one.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        bool busy = errno == EWOULDBLOCK;
        note_failure();
        ::close(fd);
        return busy ? LockResult::busy : LockResult::unavailable;
    }
    handle.emplace(fd);
    return LockResult::held;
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

File standard_input() { return File(0, false); }
File standard_output() { return File(1, false); }

void console_write(std::string_view text) {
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

bool is_terminal(const File& file) { return ::isatty(fd_of(file.handle())) == 1; }

bool terminal_takes_utf8() {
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

bool console_is_terminal() { return ::isatty(2) == 1; }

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

InterpreterRun run_through_interpreter(const std::string& interpreter, const std::optional<std::string>& program,
                                       const std::vector<std::string>& words) {
    // Only the unpacker found beside the running program or in an absolute
    // PATH entry is started, never one the interpreter would look up itself.
    if (!program) return InterpreterRun::not_started;
    // Every word in double quotes, whatever it holds: with the characters
    // above refused, no interpreter reads anything of a path as its own.
    std::string line;
    std::vector<std::string> all{*program};
    all.insert(all.end(), words.begin(), words.end());
    for (const std::string& word : all) {
        if (interpreter_character(word)) return InterpreterRun::unsafe;
        if (!line.empty()) line += ' ';
        line += '"' + word + '"';
    }
    return run_and_wait(interpreter, {interpreter, "/c", line}) ? InterpreterRun::ran : InterpreterRun::not_started;
}

bool run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
        note_failure(error);
        return false;
    }
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::optional<std::string> find_program(std::string_view name) {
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

std::string program_lookup_places() {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') + 1);
    return "beside korven (" + dir + "), then in the absolute directories of PATH";
}

std::string program_as_typed(std::string_view name) { return std::string(name); }

std::string setting_command(std::string_view name, std::string_view value) {
    return "export " + std::string(name) + "=" + command_word(value);
}

std::string with_line_ends(std::string_view text) { return std::string(text); }

std::string manual_page_reference(std::string_view name) { return "man " + std::string(name); }

}  // namespace host
