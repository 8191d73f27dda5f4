// The run's file system in a test build: the host's own, wrapped by the
// faults that the environment plans (see fault_file_system.h).
#include <cstdlib>

#include "platform/fault_file_system.h"

namespace host {

FileSystem& run_file_system() {
    static FaultPlan plan([](const char* name) -> const char* { return std::getenv(name); });
    static const std::unique_ptr<FileSystem> file_system = fault_injecting_file_system(real_file_system(), plan);
    return *file_system;
}

}  // namespace host
