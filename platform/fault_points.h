// The points where a test build fails a host call on purpose, or ends the
// process there, to hold the programs to their promise: after any failed or
// cut-short file operation the nodelist directory is in the old state or the
// new one. Shipped programs link the form that never strikes.
#pragma once

#include <string_view>

namespace host::fault {

enum class Call { open, read, write, fsync, close, rename, unlink, list };

// Whether this call is to fail; path and other name the files of a call that
// takes paths. Where the plan says kill, the process ends here at once
// instead, as if it were killed: nothing flushed, nothing closed.
bool strikes(Call call, std::string_view path = {}, std::string_view other = {});

// The POSIX error number a struck call fails with: the plan's, or the default.
int error_number(int default_error);

// How long the host waits for a file that another program holds: the
// default, or in a test build the plan's, so that a test of the wait's end
// need not last a minute.
int wait_milliseconds(int default_milliseconds);

}  // namespace host::fault
