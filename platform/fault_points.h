// The points where a test build fails a host call on purpose, or ends the
// process there, to hold the programs to their promise: after any failed or
// cut-short file operation the nodelist directory is in the old state or the
// new one. Shipped programs link the form that never strikes.
#pragma once

namespace host::fault {

enum class Call { open, read, write, fsync, close, rename, unlink };

// Whether this call is to fail. Where the plan says kill, the process ends
// here at once instead, as if it were killed: nothing flushed, nothing closed.
bool strikes(Call call);

}  // namespace host::fault
