// Preloaded into a program under test: fails, or kills the process at, the
// Nth call of one kind of file operation that the program itself makes.
//   FAULT_CALL   open | read | write | fsync | close | rename | unlink
//   FAULT_AT     which call of that kind, counted from 1; 0 fails every one
//   FAULT_NAME   counts only the calls on these bare file names (a list,
//                comma-separated), for the calls that take a path
//   FAULT_MODE   fail (the default) or kill
//   FAULT_ERRNO  the error to fail with (default EIO; ENOSPC for write)
//   FAULT_COUNT  a file to which the number of calls of each kind is
//                written at exit, to plan the runs
// Writes to the console (standard error) are never counted: a lost message
// is not a lost file.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { open_call, read_call, write_call, fsync_call, close_call, rename_call, unlink_call, kinds };
const char* const kind_names[kinds] = {"open", "read", "write", "fsync", "close", "rename", "unlink"};

int target = -1;
const char* fault_names = nullptr;
long fault_at = 0;
bool kill_mode = false;
int fault_errno = EIO;
long counts[kinds];

__attribute__((constructor)) void set_up() {
    const char* call = std::getenv("FAULT_CALL");
    for (int k = 0; call && k < kinds; ++k)
        if (std::strcmp(call, kind_names[k]) == 0) target = k;
    if (const char* at = std::getenv("FAULT_AT")) fault_at = std::atol(at);
    if (const char* mode = std::getenv("FAULT_MODE")) kill_mode = std::strcmp(mode, "kill") == 0;
    fault_errno = target == write_call ? ENOSPC : EIO;
    if (const char* e = std::getenv("FAULT_ERRNO")) fault_errno = std::atoi(e);
    fault_names = std::getenv("FAULT_NAME");
}

// Whether a call on this path is one that FAULT_NAME asks for.
bool named(const char* path) {
    if (!fault_names) return true;
    if (!path) return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    std::size_t length = std::strlen(name);
    for (const char* at = fault_names; *at;) {
        const char* end = std::strchr(at, ',');
        std::size_t n = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (n == length && std::strncmp(at, name, n) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

__attribute__((destructor)) void report() {
    const char* path = std::getenv("FAULT_COUNT");
    if (!path) return;
    if (FILE* f = std::fopen(path, "w")) {
        for (int k = 0; k < kinds; ++k) std::fprintf(f, "%s %ld\n", kind_names[k], counts[k]);
        std::fclose(f);
    }
}

// True when this call is to fail; kills the process when that is the mode.
bool strike(Kind kind, const char* path = nullptr, const char* other_path = nullptr) {
    if (fault_names && !named(path) && !named(other_path)) return false;
    long n = ++counts[kind];
    if (kind != target || (fault_at != 0 && n != fault_at)) return false;
    if (kill_mode) ::kill(::getpid(), SIGKILL);
    errno = fault_errno;
    return true;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    if (strike(open_call, path)) return -1;
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    if (strike(open_call, path)) return -1;
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (strike(read_call)) return -1;
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd != 2 && strike(write_call)) return -1;
    return real(fd, buffer, size);
}

int fsync(int fd) {
    if (strike(fsync_call)) return -1;
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int close(int fd) {
    static auto real = next<int (*)(int)>("close");
    if (strike(close_call)) {
        real(fd);  // the descriptor is gone all the same, as after EIO
        errno = fault_errno;
        return -1;
    }
    return real(fd);
}

int rename(const char* from, const char* to) {
    if (strike(rename_call, from, to)) return -1;
    static auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int unlink(const char* path) {
    if (strike(unlink_call, path)) return -1;
    static auto real = next<int (*)(const char*)>("unlink");
    return real(path);
}

}  // extern "C"
