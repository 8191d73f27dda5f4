/*
 * Runs one check of the newest nodelist, passing a single Checker through steps that each build on
 * the last, and returns the verdict as exit status.
 */
#include "common/frame/frame.h"
#include "teblon/checker.h"

namespace {

int teblon_main(host::Host& host, int argc, char** argv) {
    teblon::Checker run;
    frame::show_banner(host, teblon::program_texts());
    teblon::check_arguments(host, argc, argv);
    files::init_work_area(run.work_area, host);
    files::find_newest_nodelist(run.work_area, run.newest);
    teblon::show_nodelist_name(run);
    teblon::open_crc_input(run);
    teblon::read_expected_crc(run);
    teblon::compute_crc(run);
    return teblon::verdict(run);
}

}  // namespace

int main(int argc, char** argv) {
    // Owned here, so the host lasts until run_program has returned.
    const auto run_host = host::make_run_host();
    return frame::run_program(*run_host, teblon_main, argc, argv);
}
