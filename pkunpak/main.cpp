// pkunpak for hosts that have none: extracts every member of an ARC archive
// into the target directory, overwriting files of the same name.
#include "archive/unpackers.h"
#include "common/frame/frame.h"

int main(int argc, char** argv) {
    const auto run_host = host::make_run_host();
    return frame::run_program(*run_host, unpack::pkunpak_main, argc, argv);
}
