// The injecting form, for test builds only. It is planned through the
// environment, on every host alike:
//   FAULT_CALL   open | read | write | fsync | close | rename | unlink | list
//   FAULT_AT     which call of that kind, counted from 1; 0 fails every one
//   FAULT_NAME   counts only the calls on these bare file names (a list,
//                comma-separated), for the calls that take a path
//   FAULT_MODE   fail (the default), kill, or stop: on POSIX the process
//                stops itself there (SIGSTOP) and, once continued, makes
//                the call as if nothing had struck, so that a test can hold
//                a run at that point while another one runs
//   FAULT_ERRNO  the POSIX error to fail with (default EIO; ENOSPC for write)
//   FAULT_COUNT  a file to which the number of calls of each kind is written
//                at exit, to plan the runs
//   FAULT_LOG    a file to which every call is written as it is made, a line
//                each: its kind and the paths it takes (a directory's sync
//                names the directory), to check the order of the calls
//   FAULT_WAIT_MS  how long a file that another program holds is waited for
// A second fault, struck independently of the first, is planned by the same
// names with _2 appended (FAULT_CALL_2, FAULT_AT_2, FAULT_NAME_2,
// FAULT_ERRNO_2): a failure met while an earlier one is being taken back.
// Calls that take no path (fsync) are counted only by a fault that names no
// files.
// Console writes are no host file calls and are never counted: a lost
// message is not a lost file.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fault_points.h"

namespace host::fault {
namespace {

constexpr int kinds = 8;
const char* const kind_names[kinds] = {"open", "read", "write", "fsync", "close", "rename", "unlink", "list"};

// The status a killed process shows on POSIX (128 + SIGKILL), on every host.
constexpr int killed_status = 128 + 9;

// One planned failure, with its own count of the calls it looks at.
struct Strike {
    int target = -1;
    long at = 0;
    const char* names = nullptr;
    int error = 0;
    std::atomic<long> calls{0};

    explicit Strike(const std::string& suffix) {
        const char* call = std::getenv(("FAULT_CALL" + suffix).c_str());
        for (int k = 0; call && k < kinds; ++k)
            if (std::strcmp(call, kind_names[k]) == 0) target = k;
        if (const char* n = std::getenv(("FAULT_AT" + suffix).c_str())) at = std::atol(n);
        names = std::getenv(("FAULT_NAME" + suffix).c_str());
        if (const char* e = std::getenv(("FAULT_ERRNO" + suffix).c_str())) error = std::atoi(e);
    }

    // Whether the bare name of the path (after either separator) is listed.
    bool named(std::string_view path) const {
        if (!names) return true;
        std::size_t slash = path.find_last_of("/\\");
        std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        for (std::string_view list = names; !list.empty();) {
            std::size_t comma = list.find(',');
            if (list.substr(0, comma) == name) return true;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
        return false;
    }

    bool looks_at(std::string_view path, std::string_view other) const {
        return !names || named(path) || (other.size() && named(other));
    }

    // Whether this call of the kind is the one planned to fail.
    bool hits(int kind, std::string_view path, std::string_view other) {
        if (kind != target || !looks_at(path, other)) return false;
        const long n = calls.fetch_add(1) + 1;
        return at == 0 || n == at;
    }
};

struct Plan {
    Strike first{""};
    Strike second{"_2"};
    bool kill = false;
    bool stop = false;
    std::atomic<long> counts[kinds] = {};

    std::FILE* log = nullptr;

    Plan() {
        if (const char* mode = std::getenv("FAULT_MODE")) {
            kill = std::strcmp(mode, "kill") == 0;
            stop = std::strcmp(mode, "stop") == 0;
        }
        if (const char* path = std::getenv("FAULT_LOG")) log = std::fopen(path, "a");
    }

    // Flushed line by line: a killed process writes nothing at its exit.
    void note(int kind, std::string_view path, std::string_view other) {
        if (!log) return;
        std::fprintf(log, "%s %.*s %.*s\n", kind_names[kind], static_cast<int>(path.size()), path.data(),
                     static_cast<int>(other.size()), other.data());
        std::fflush(log);
    }

    ~Plan() {
        const char* path = std::getenv("FAULT_COUNT");
        if (!path) return;
        if (std::FILE* f = std::fopen(path, "w")) {
            for (int k = 0; k < kinds; ++k) std::fprintf(f, "%s %ld\n", kind_names[k], counts[k].load());
            std::fclose(f);
        }
    }
};

Plan& plan() {
    static Plan the_plan;
    return the_plan;
}

// The error of the fault that struck last.
int struck_error = 0;

}  // namespace

bool strikes(Call call, std::string_view path, std::string_view other) {
    Plan& p = plan();
    const int kind = static_cast<int>(call);
    p.note(kind, path, other);
    if (p.first.looks_at(path, other)) p.counts[kind].fetch_add(1);
    Strike* struck = p.first.hits(kind, path, other) ? &p.first : nullptr;
    if (p.second.hits(kind, path, other) && !struck) struck = &p.second;
    if (!struck) return false;
    if (p.kill) std::_Exit(killed_status);
#ifndef _WIN32
    if (p.stop) {
        std::raise(SIGSTOP);
        return false;
    }
#endif
    struck_error = struck->error;
    return true;
}

}  // namespace host::fault

namespace host::fault {

int error_number(int default_error) { return struck_error != 0 ? struck_error : default_error; }

int wait_milliseconds(int default_milliseconds) {
    const char* planned = std::getenv("FAULT_WAIT_MS");
    return planned ? std::atoi(planned) : default_milliseconds;
}

}  // namespace host::fault
