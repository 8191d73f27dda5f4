// The unpackers' main routines: their programs' own, and what a test runs
// in process in their place, on the host it hands them.
#pragma once

#include "platform/host.h"

namespace unpack {

int pkunzip_main(host::Host& host, int argc, char** argv);
int pkunpak_main(host::Host& host, int argc, char** argv);

}  // namespace unpack
