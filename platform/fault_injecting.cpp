// The run's host in a test build: the host's own, its files wrapped by the
// faults that the environment plans (see fault_file_system.h).
#include <cstdlib>

#include "platform/fault_file_system.h"

namespace host {

namespace {

// The plan, and the host's own wrapped by it, made before the wrapper that
// hands them on and gone after it: the plan writes its counts when the run
// is done with its files.
struct Planned {
    FaultPlan plan{[](const char* name) -> const char* { return std::getenv(name); }};
    std::unique_ptr<Host> host = fault_injecting_host(real_host(), plan);
};

class PlannedHost final : private Planned, public HostWrapper {
public:
    PlannedHost() : HostWrapper(*Planned::host) {}
};

}  // namespace

std::unique_ptr<Host> make_run_host() { return std::make_unique<PlannedHost>(); }

}  // namespace host
