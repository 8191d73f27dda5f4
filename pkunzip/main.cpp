// pkunzip for hosts that have none: extracts every member of a ZIP archive
// into the target directory, overwriting files of the same name. Stored
// directories are not made; every file lands in the target directory itself.
#include "archive/unpackers.h"
#include "common/frame/frame.h"

int main(int argc, char** argv) {
    const auto run_host = host::make_run_host();
    return frame::run_program(*run_host, unpack::pkunzip_main, argc, argv);
}
