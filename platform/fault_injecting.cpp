// The injecting form, for test builds only. It is planned through the
// environment, on every host alike:
//   FAULT_CALL   open | read | write | fsync | close | rename | unlink
//   FAULT_AT     which call of that kind, counted from 1; 0 fails every one
//   FAULT_NAME   counts only the calls on these bare file names (a list,
//                comma-separated), for the calls that take a path
//   FAULT_MODE   fail (the default) or kill
//   FAULT_ERRNO  the POSIX error to fail with (default EIO; ENOSPC for write)
//   FAULT_COUNT  a file to which the number of calls of each kind is written
//                at exit, to plan the runs
// Console writes are no host file calls and are never counted: a lost
// message is not a lost file.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/fault_points.h"

namespace host::fault {
namespace {

constexpr int kinds = 7;
const char* const kind_names[kinds] = {"open", "read", "write", "fsync", "close", "rename", "unlink"};

// The status a killed process shows on POSIX (128 + SIGKILL), on every host.
constexpr int killed_status = 128 + 9;

struct Plan {
    int target = -1;
    long at = 0;
    bool kill = false;
    const char* names = nullptr;
    int error = 0;
    // Threads that read parts of one file at once count here too.
    std::atomic<long> counts[kinds] = {};

    Plan() {
        const char* call = std::getenv("FAULT_CALL");
        for (int k = 0; call && k < kinds; ++k)
            if (std::strcmp(call, kind_names[k]) == 0) target = k;
        if (const char* n = std::getenv("FAULT_AT")) at = std::atol(n);
        if (const char* mode = std::getenv("FAULT_MODE")) kill = std::strcmp(mode, "kill") == 0;
        names = std::getenv("FAULT_NAME");
        if (const char* e = std::getenv("FAULT_ERRNO")) error = std::atoi(e);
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

}  // namespace

bool strikes(Call call, std::string_view path, std::string_view other) {
    Plan& p = plan();
    if (p.names && !p.named(path) && !(other.size() && p.named(other))) return false;
    int kind = static_cast<int>(call);
    long n = p.counts[kind].fetch_add(1) + 1;
    if (kind != p.target || (p.at != 0 && n != p.at)) return false;
    if (p.kill) std::_Exit(killed_status);
    return true;
}

}  // namespace host::fault

namespace host::fault {

int error_number(int default_error) {
    int planned = plan().error;
    return planned != 0 ? planned : default_error;
}

}  // namespace host::fault
