// The host layer on Windows. UTF-8 inside the suite, UTF-16 at every system
// call; paths are made absolute and given the \\?\ prefix, so that drive
// letters, UNC paths and paths beyond 260 characters all work the same.
#include <windows.h>

#include <shellapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/file_system.h"
#include "platform/host.h"

namespace host {
namespace {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

std::string narrow(std::wstring_view utf16, UINT code_page = CP_UTF8) {
    if (utf16.empty()) return {};
    int n =
        ::WideCharToMultiByte(code_page, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The path as the wide API takes it beyond MAX_PATH: absolute, with "\\?\"
// (or "\\?\UNC\" for a share) in front. "" is the current directory.
std::wstring system_path(const std::string& path) {
    std::wstring given = wide(path.empty() ? std::string(".") : path);
    if (given.rfind(L"\\\\?\\", 0) == 0) return given;
    DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return given;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    full.resize(n);
    if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device: opened as such and refused
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The errors that an operator's remedy tells apart; every other one is
// reported by its text alone.
FailureKind kind_of(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED: return FailureKind::denied;
    case ERROR_WRITE_PROTECT: return FailureKind::read_only_file_system;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FailureKind::full;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FailureKind::held;
    case ERROR_FILE_READ_ONLY: return FailureKind::read_only;
    case ERROR_NOT_SUPPORTED: return FailureKind::no_locks;
    default: return FailureKind::other;
    }
}

// The system's text for the error, in English where the system has it,
// without its closing full stop.
std::string reason_of(DWORD error) {
    if (error == 0) return "reason not known";
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = ::FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                               reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0) n = ::FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 && error == ERROR_FILE_READ_ONLY) return "The file is read-only";
    if (n == 0) return "system error " + std::to_string(error);
    std::wstring reason(text, n);
    ::LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L'.'))
        reason.pop_back();
    return narrow(reason);
}

// Every failure of this host goes through here, as the error that the
// failed call left.
Status failure(DWORD error) { return Status::failure(kind_of(error), reason_of(error)); }
Status last_error() { return failure(::GetLastError()); }

// A file opened as one but found to be a device, a pipe or a directory.
Status not_a_regular_file() { return Status::failure(FailureKind::other, "not a regular file"); }

// A scanner or an indexer may hold a file for a moment; such a conflict is
// waited out briefly before it counts as a failure.
bool is_passing_conflict(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

template <typename Attempt>
bool with_retries(Attempt attempt) {
    for (int tries = 0;; ++tries) {
        if (attempt()) return true;
        if (tries == 20 || !is_passing_conflict(::GetLastError())) return false;
        ::Sleep(50);
    }
}

// Regular disk files only: never a console, a pipe, NUL or another device,
// never a directory.
bool is_disk_file(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE open_handle(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    std::wstring name = system_path(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    with_retries([&] {
        handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    return handle;
}

bool is_console(HANDLE handle) {
    DWORD mode;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// The text as the console shows it: each line end as CR LF.
std::string with_dos_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool write_handle(HANDLE handle, const char* p, std::size_t size) {
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), written = 0;
        if (!::WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

// A console takes text, not bytes: the UTF-8 of the suite, as UTF-16.
bool write_console(HANDLE handle, std::wstring_view text) {
    while (!text.empty()) {
        std::size_t chunk = std::min<std::size_t>(text.size(), 16384);
        // A character beyond the BMP is never cut in two.
        if (chunk < text.size() && IS_HIGH_SURROGATE(text[chunk - 1])) --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(handle, text.data(), static_cast<DWORD>(chunk), &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

class WindowsFile final : public File {
public:
    // An owned handle is closed with the File; a borrowed one (a standard
    // stream) stays open for the process's own exit path.
    WindowsFile(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;
    ~WindowsFile() override {
        if (open_ && owned_) ::CloseHandle(handle_);
    }

    HANDLE handle() const { return handle_; }

    Result<std::size_t> read(void* buffer, std::size_t size) override {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (::ReadFile(handle_, buffer, want, &got, nullptr)) return std::size_t{got};
        // The writer of a pipe has gone: the end of the input.
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
        return failure(error);
    }

    Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
        // A read at an offset moves the file pointer of a handle opened for
        // synchronous reads: it is put back, so that read() goes on where it
        // was.
        LARGE_INTEGER zero{}, position{};
        if (!::SetFilePointerEx(handle_, zero, &position, FILE_CURRENT)) return last_error();
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        const bool read = ::ReadFile(handle_, buffer, want, &got, &at) != 0;
        const DWORD error = ::GetLastError();
        if (!::SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) return last_error();
        if (read) return std::size_t{got};
        if (error == ERROR_HANDLE_EOF) return std::size_t{0};
        return failure(error);  // the read's reason, not the pointer's
    }

    Status write_all(const void* buffer, std::size_t size) override {
        const char* bytes = static_cast<const char*>(buffer);
        // A console standard output shows text whatever its own code page:
        // the caller's UTF-8 goes to it as such. Everywhere else the bytes go
        // out as they are.
        if (!owned_ && is_console(handle_)) {
            if (!write_console(handle_, wide(std::string_view(bytes, size)))) return last_error();
            return {};
        }
        if (!write_handle(handle_, bytes, size)) return last_error();
        return {};
    }

    Status sync() override {
        if (!::FlushFileBuffers(handle_)) return last_error();
        return {};
    }

    Status close() override {
        if (!open_) return {};
        open_ = false;
        if (owned_ && !::CloseHandle(handle_)) return last_error();
        return {};
    }

    Status rewind() override {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN)) return last_error();
        return {};
    }

    Result<std::uint64_t> size() const override {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(handle_, &size)) return last_error();
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    Result<FileStamp> stamp() const override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle_, &info)) return last_error();
        auto joined = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
        // The change time, where the file system keeps one; 0 where not.
        FILE_BASIC_INFO basic{};
        const std::uint64_t status_changed =
            ::GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic)
                ? static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)
                : 0;
        return FileStamp{info.dwVolumeSerialNumber,
                         joined(info.nFileIndexHigh, info.nFileIndexLow),
                         joined(info.nFileSizeHigh, info.nFileSizeLow),
                         joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                         status_changed,
                         info.nNumberOfLinks};
    }

    // A directory's files here are guarded by its access list, not by a
    // shared directory's rule that anyone may add a file: no owner is asked
    // for.
    Result<bool> owned_by_this_user() const override { return true; }

    Result<bool> is_terminal() const override { return is_console(handle_); }

private:
    HANDLE handle_;
    bool owned_;
    bool open_ = true;
};

Result<FilePtr> owned_file(HANDLE handle) { return FilePtr(std::make_unique<WindowsFile>(handle, true)); }

// The handle that a CreateFile gave, as a File when it is a regular disk
// file; closed and refused otherwise.
Result<FilePtr> disk_file(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    if (!is_disk_file(handle)) {
        ::CloseHandle(handle);
        return not_a_regular_file();
    }
    return owned_file(handle);
}

Status delete_file(const std::string& path) {
    std::wstring name = system_path(path);
    if (with_retries([&] { return ::DeleteFileW(name.c_str()) != 0; })) return {};
    // A read-only attribute refuses the deletion as a missing permission
    // would, but its remedy is another: it gets a reason of its own.
    DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            error = ERROR_FILE_READ_ONLY;
    }
    return failure(error);
}

// The attributes a file of the suite's own gets for its name: a name that
// begins with a dot is hidden on POSIX by the dot alone, on NTFS only by
// the hidden attribute, without which Explorer and dir show it and an
// operator may tidy it away.
DWORD attributes_for_name(const std::string& path) {
    const auto slash = path.find_last_of("\\/:");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return start < path.size() && path[start] == '.' ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
}

class WindowsHost final : public Host {
public:
    Result<FilePtr> open_for_reading(const std::string& path) override {
        // Others may read beside us, but nobody changes or deletes the file
        // while it is open. The reparse point itself is opened, never what a
        // link or a junction leads to.
        HANDLE handle = open_handle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle == INVALID_HANDLE_VALUE) return last_error();
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
            Status why = last_error();
            ::CloseHandle(handle);
            return why;
        }
        if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return disk_file(handle);
        if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
            ::CloseHandle(handle);
            return link_failure();
        }
        // Another kind of reparse point (a file kept in the cloud, a
        // deduplicated one) is a file whose data its filter gives: opened
        // again as such, and taken only when it is still the file looked at.
        HANDLE data = open_handle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
        BY_HANDLE_FILE_INFORMATION point, file;
        const bool same = data != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &point) &&
                          ::GetFileInformationByHandle(data, &file) &&
                          point.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
                          point.nFileIndexHigh == file.nFileIndexHigh && point.nFileIndexLow == file.nFileIndexLow;
        const DWORD error = data == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        ::CloseHandle(handle);
        if (data == INVALID_HANDLE_VALUE) return failure(error);
        if (!same) {
            ::CloseHandle(data);
            return link_failure();
        }
        return disk_file(data);
    }

    Result<FilePtr> create_exclusive(const std::string& path) override {
        // CREATE_NEW fails on anything that holds the name, a link included.
        // Nobody else reads or writes it; it may be renamed while a claim on
        // it (claim_file) is still open.
        return disk_file(open_handle(path, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                     attributes_for_name(path) | FILE_FLAG_OPEN_REPARSE_POINT));
    }

    Result<FilePtr> claim_file(const std::string&, const File& created) override {
        // A second handle of the one open file: the file stays open, with the
        // access that lets nobody else open it to delete it, after the
        // writer's own handle is closed and until the file has been renamed.
        const auto* made = dynamic_cast<const WindowsFile*>(&created);
        if (made == nullptr) return failure(ERROR_INVALID_HANDLE);
        HANDLE claim = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), made->handle(), ::GetCurrentProcess(), &claim, 0, FALSE,
                               DUPLICATE_SAME_ACCESS))
            return last_error();
        return owned_file(claim);
    }

    Result<FilePtr> standard_input() override { return standard_stream(STD_INPUT_HANDLE); }
    Result<FilePtr> standard_output() override { return standard_stream(STD_OUTPUT_HANDLE); }

    Status remove_file(const std::string& path) override { return delete_file(path); }

    // No owner checks on Windows, as owned_by_this_user: a file's owner
    // there is often whoever copied it in, or Administrators, and the
    // folder's access list, not the owner, says who may delete it. Every
    // file counts as the running user's.
    Status remove_own_file(const std::string& path) override { return delete_file(path); }

    Status remove_abandoned(const std::string& path) override {
        Status why;
        HANDLE handle = open_to_delete_alone(path, why);
        if (handle == INVALID_HANDLE_VALUE) return why;
        if (!::CloseHandle(handle)) return last_error();
        return {};
    }

    Status rename_file(const std::string& from, const std::string& to) override {
        std::wstring source = system_path(from), target = system_path(to);
        // A file that comes out under a name of its own is seen from the
        // moment it has the name: the mark goes first, or the rename fails.
        const DWORD attributes = ::GetFileAttributesW(source.c_str());
        const bool hidden_before = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
        const bool hidden_after = attributes_for_name(to) == FILE_ATTRIBUTE_HIDDEN;
        if (hidden_before && !hidden_after &&
            !::SetFileAttributesW(source.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN))
            return last_error();
        // Write-through: the move is on disk when the call returns.
        if (!with_retries([&] {
                return ::MoveFileExW(source.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
            })) {
            Status failed = last_error();
            if (hidden_before && !hidden_after) ::SetFileAttributesW(source.c_str(), attributes);
            return failed;
        }
        // A file set aside under a hidden name is hidden too; where the mark
        // cannot be set, the leading dot is all there is, as elsewhere.
        if (hidden_after && attributes != INVALID_FILE_ATTRIBUTES && !hidden_before)
            ::SetFileAttributesW(target.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
        return {};
    }

    // MoveFileEx with write-through has already made the rename durable.
    Status sync_directory(const std::string&) override { return {}; }

    Status list_directory(const std::string& dir_prefix,
                          const std::function<void(std::string_view name, bool is_regular_file)>& visit) override {
        std::wstring pattern = system_path(dir_prefix);
        if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW entry;
        // The basic form gives the long names only: a short-name alias such
        // as NODELI~1.GZ is never seen, so never matched.
        HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) return {};  // nothing in it, not even "."
            return failure(error);
        }
        do {
            std::wstring_view name(entry.cFileName);
            if (name == L"." || name == L"..") continue;
            bool regular = !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
            if (regular && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // A link counts as what it leads to.
                HANDLE target = open_handle(dir_prefix + narrow(name), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
                regular = target != INVALID_HANDLE_VALUE && is_disk_file(target);
                if (target != INVALID_HANDLE_VALUE) ::CloseHandle(target);
            }
            visit(narrow(name), regular);
        } while (::FindNextFileW(search, &entry));
        const DWORD error = ::GetLastError();
        ::FindClose(search);
        if (error != ERROR_NO_MORE_FILES) return failure(error);
        return {};
    }

    Result<bool> is_directory(const std::string& path) override {
        auto attributes = attributes_of(path);
        if (!attributes) return attributes.status();
        return (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    Result<Owner> owner_of(const std::string&) override { return Owner{}; }
    Owner this_user() override { return Owner{}; }

    Result<bool> is_hidden_or_system(const std::string& path) override {
        auto attributes = attributes_of(path);
        if (!attributes) return attributes.status();
        return (*attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    }

    LockResult lock_directory(const std::string& dir_prefix, std::string_view lock_name, FilePtr& handle) override {
        auto directory = is_directory(dir_prefix);
        if (!directory || !*directory) return LockResult::unavailable;
        // A hidden file opened with no sharing at all: a second opener gets a
        // sharing violation. It goes with its handle, so the system removes
        // it when the process ends, however it ends.
        std::wstring name = system_path(dir_prefix + std::string(lock_name));
        HANDLE lock = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            // A lock file still being removed after its holder ended is
            // denied for a moment as well.
            return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? LockResult::busy
                                                                                    : LockResult::unavailable;
        }
        handle = std::make_unique<WindowsFile>(lock, true);
        return LockResult::held;
    }

    Result<FilePtr> create_lock_file(const std::string& path) override {
        // Inherited by the programs this process starts, as on POSIX; others may
        // read it to learn its holder, and its holder may delete it while
        // it is open.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        std::wstring name = system_path(path);
        HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited,
                                      CREATE_NEW, attributes_for_name(path) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return disk_file(handle);
    }

    Result<bool> remove_unheld(const std::string& path) override {
        Status why;
        HANDLE handle = open_to_delete_alone(path, why);
        if (handle == INVALID_HANDLE_VALUE) {
            if (why.kind() == FailureKind::held) return false;
            return why;
        }
        if (!::CloseHandle(handle)) return last_error();
        return true;
    }

private:
    // A regular file opened to be deleted once closed, shared with nobody:
    // the open fails while any process, a writer's claim included, has the
    // file open (a sharing violation). INVALID_HANDLE_VALUE and why then.
    static HANDLE open_to_delete_alone(const std::string& path, Status& why) {
        std::wstring name = system_path(path);
        DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            why = last_error();
            return INVALID_HANDLE_VALUE;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
            why = not_a_regular_file();
            return INVALID_HANDLE_VALUE;
        }
        HANDLE handle = ::CreateFileW(name.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) why = last_error();
        return handle;
    }

    // A borrowed handle; none when the process was started without the stream.
    static Result<FilePtr> standard_stream(DWORD which) {
        HANDLE handle = ::GetStdHandle(which);
        if (handle == INVALID_HANDLE_VALUE) return last_error();
        return FilePtr(std::make_unique<WindowsFile>(handle, false));
    }

    // The attributes of what is at the path; none (no attribute at all) when
    // nothing is there.
    static Result<DWORD> attributes_of(const std::string& path) {
        DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DWORD{0};
        return failure(error);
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
    void sleep_for(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }
    std::uint64_t random_number() override;

private:
    int console_terminal_ = -1;  // not asked yet: the console stays what it was
};

}  // namespace

Host& real_host() {
    static WindowsHost host;
    return host;
}

Status input_output_failure() { return failure(ERROR_READ_FAULT); }

Status planned_failure(Call call, int posix_error) {
    // The error a real call of the kind most likely gives, as the system
    // would: an open that failed, a fault while reading or writing, a full
    // disk for a write.
    DWORD error = ERROR_WRITE_FAULT;
    switch (call) {
    case Call::open: error = ERROR_OPEN_FAILED; break;
    case Call::read:
    case Call::list:
    case Call::stat:
    case Call::seek: error = ERROR_READ_FAULT; break;
    case Call::write: error = ERROR_DISK_FULL; break;
    case Call::fsync:
    case Call::close:
    case Call::rename:
    case Call::unlink: error = ERROR_WRITE_FAULT; break;
    }
    // The Windows form of the POSIX error that the plan names.
    switch (posix_error) {
    case EPERM:
    case EACCES: error = ERROR_ACCESS_DENIED; break;
    case EROFS: error = ERROR_WRITE_PROTECT; break;
    case ENOSPC: error = ERROR_DISK_FULL; break;
    case EBUSY: error = ERROR_SHARING_VIOLATION; break;
    case ENOLCK: error = ERROR_NOT_SUPPORTED; break;
    default: break;
    }
    return failure(error);
}

namespace {

std::wstring directory_of_executable() {
    std::wstring self(512, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0) return {};
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    auto slash = self.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1);
}

// One argument as the C runtime of the started program splits its command
// line: quoted where it must be (always, when asked), with backslashes
// doubled before a quote.
std::wstring quoted_argument(const std::wstring& argument, bool always = false) {
    if (!always && !argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::optional<int> start_and_wait(const std::wstring& program, std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        return std::nullopt;
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // Where the code cannot be read, nothing says the program succeeded.
    if (!::GetExitCodeProcess(process.hProcess, &code)) code = 1;
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace

std::string full_path(const std::string& path) {
    std::wstring given = wide(path.empty() ? std::string(".\\") : path);
    DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return narrow(full);
}

std::string command_word(std::string_view word) {
    // Inside quotes cmd.exe takes every character as it is but % and the
    // quote itself, which no path holds.
    if (!word.empty() && word.find_first_of(" \t&|<>^()=;,!'+`~[]{}\"") == std::string_view::npos)
        return std::string(word);
    // A program's C runtime reads a backslash before the closing quote as
    // one that keeps the quote: those at the end are doubled.
    std::size_t backslashes = word.size() - std::min(word.size(), word.find_last_not_of('\\') + 1);
    return "\"" + std::string(word) + std::string(backslashes, '\\') + "\"";
}

char directory_separator() { return '\\'; }

bool is_absolute_path(std::string_view path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
    const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && separator(path[2]);
}

std::string machine_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) return "an unnamed machine";
    return narrow(std::wstring_view(name, size));
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

std::optional<std::string> WindowsHost::environment(const char* name) {
    std::wstring key = wide(name);
    DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

// A Windows process without a standard handle has none in that place, and
// a file it opens never becomes one.
bool open_missing_standard_streams() { return true; }

void WindowsHost::console_write(std::string_view text) {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    std::string dos = with_dos_line_ends(text);
    if (is_console(handle))
        write_console(handle, wide(dos));
    else
        write_handle(handle, dos.data(), dos.size());  // nowhere left to report its failure
}

// A console standard output is written in UTF-16 from the caller's UTF-8
// (File::write_all), whatever the console's own code page.
bool WindowsHost::terminal_takes_utf8() { return true; }

bool WindowsHost::console_is_terminal() {
    if (console_terminal_ < 0) console_terminal_ = is_console(::GetStdHandle(STD_ERROR_HANDLE)) ? 1 : 0;
    return console_terminal_ == 1;
}

std::uint64_t WindowsHost::random_number() {
    std::uint64_t number = 0;
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return number;
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::vector<std::string> program_arguments(int, char**) {
    // main's own arguments went through the ANSI code page; the wide command
    // line keeps every character.
    int count = 0;
    LPWSTR* wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide_arguments[i]));
    ::LocalFree(wide_arguments);
    return arguments;
}

std::optional<char> interpreter_character(std::string_view word) {
    // Inside quotes cmd.exe takes & | < > ^ ( ) literally, but it expands
    // %NAME% (and !NAME! with delayed expansion) even there, a quote ends the
    // quoted part, and a line end the command.
    for (char c : word)
        if (std::string_view("%!\"\r\n").find(c) != std::string_view::npos) return c;
    return std::nullopt;
}

// Whether the interpreter is cmd.exe, which knows /d; command.com and
// others may take it for a word of the line.
bool is_cmd(const std::string& interpreter) {
    const auto slash = interpreter.find_last_of("\\/:");
    std::string name = interpreter.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "cmd.exe" || name == "cmd";
}

InterpreterEnd WindowsHost::run_through_interpreter(const std::string& interpreter,
                                                    const std::optional<std::string>& program,
                                                    const std::vector<std::string>& words) {
    // Only the shipped unpacker beside the running program is started,
    // never one that cmd.exe would find in the current directory.
    if (!program) return {InterpreterRun::not_started};
    // Every word is quoted, whatever it holds, so that cmd.exe reads no
    // special character in it.
    std::wstring line;
    for (const std::string& word : [&] {
             std::vector<std::string> all{*program};
             all.insert(all.end(), words.begin(), words.end());
             return all;
         }()) {
        if (interpreter_character(word)) return {InterpreterRun::unsafe};
        if (!line.empty()) line += L' ';
        line += quoted_argument(wide(word), true);
    }
    // cmd.exe /c drops the first and the last quote of a line that holds
    // more than two: the line inside runs as it stands.
    // cmd.exe's /d: no AutoRun command of the registry runs before the line.
    std::wstring command =
        quoted_argument(wide(interpreter)) + (is_cmd(interpreter) ? L" /d /c \"" : L" /c \"") + line + L"\"";
    const auto status = start_and_wait(wide(interpreter), command);
    if (!status) return {InterpreterRun::not_started};
    return {InterpreterRun::ran, *status};
}

std::optional<int> WindowsHost::run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring command;
    for (const std::string& argument : arguments) {
        if (!command.empty()) command += L' ';
        command += quoted_argument(wide(argument));
    }
    return start_and_wait(wide(program), command);
}

namespace {

// Beside the running program only: cmd.exe's search of the current
// directory and PATH would run whatever lies there under that name.
std::optional<std::string> program_beside_this_one(std::string_view name) {
    std::wstring candidate = directory_of_executable() + wide(name);
    if (std::string_view(name).find('.') == std::string_view::npos) candidate += L".exe";
    DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return narrow(candidate);
}

}  // namespace

std::optional<std::string> WindowsHost::find_program(std::string_view name) { return program_beside_this_one(name); }

std::string WindowsHost::program_lookup_places(std::string_view program) {
    return "in " + std::string(program) + "'s own folder only (" + narrow(directory_of_executable()) +
           "), never along PATH";
}

std::string program_as_typed(std::string_view name) {
    std::string file = std::string(name) + (name.find('.') == std::string_view::npos ? ".exe" : "");
    return command_word(program_beside_this_one(name).value_or(narrow(directory_of_executable()) + file));
}

// The form with the quotes around all of it keeps a blank at the end of the
// line (before && say) out of the value.
std::string setting_command(std::string_view name, std::string_view value) {
    return "set \"" + std::string(name) + "=" + std::string(value) + "\"";
}

std::string with_line_ends(std::string_view text) { return with_dos_line_ends(text); }

void keep_running_when_pipes_close() {}

std::string manual_page_reference(std::string_view name) {
    return command_word(narrow(directory_of_executable()) + "man\\" + std::string(name) + ".html");
}

}  // namespace host
