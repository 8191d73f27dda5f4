// The run's host in a shipped program: the host's own.
#include "platform/host.h"

namespace host {

std::unique_ptr<Host> make_run_host() { return std::make_unique<HostWrapper>(real_host()); }

}  // namespace host
