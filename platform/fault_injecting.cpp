// The injecting form, for test builds only. It is planned through the
// environment, on every host alike:
//   FAULT_CALL   open | read | write | fsync | close | rename | unlink
//   FAULT_AT     which call of that kind, counted from 1
//   FAULT_MODE   fail (the default) or kill
//   FAULT_COUNT  a file to which the number of calls of each kind is written
//                at exit, to plan the runs
// Console writes are no host file calls and are never counted: a lost
// message is not a lost file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    long counts[kinds] = {};

    Plan() {
        const char* call = std::getenv("FAULT_CALL");
        for (int k = 0; call && k < kinds; ++k)
            if (std::strcmp(call, kind_names[k]) == 0) target = k;
        if (const char* n = std::getenv("FAULT_AT")) at = std::atol(n);
        if (const char* mode = std::getenv("FAULT_MODE")) kill = std::strcmp(mode, "kill") == 0;
    }

    ~Plan() {
        const char* path = std::getenv("FAULT_COUNT");
        if (!path) return;
        if (std::FILE* f = std::fopen(path, "w")) {
            for (int k = 0; k < kinds; ++k) std::fprintf(f, "%s %ld\n", kind_names[k], counts[k]);
            std::fclose(f);
        }
    }
};

Plan& plan() {
    static Plan the_plan;
    return the_plan;
}

}  // namespace

bool strikes(Call call) {
    Plan& p = plan();
    int kind = static_cast<int>(call);
    long n = ++p.counts[kind];
    if (kind != p.target || n != p.at) return false;
    if (p.kill) std::_Exit(killed_status);
    return true;
}

}  // namespace host::fault
