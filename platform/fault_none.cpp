// The run's file system in a shipped program: the host's own.
#include "platform/file_system.h"

namespace host {

FileSystem& run_file_system() { return real_file_system(); }

}  // namespace host
