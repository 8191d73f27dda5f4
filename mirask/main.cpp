/*
 * Runs one extraction as a fixed sequence of steps that share a single Extractor: the argument is
 * split before the files are opened, the nodelist is read before the net is checked as found, and
 * only then is the extract closed.
 */
#include "common/frame/frame.h"
#include "mirask/extractor.h"

namespace {

int mirask_main(host::Host& host, int argc, char** argv) {
    mirask::Extractor run;
    frame::show_banner(host, mirask::program_texts());
    mirask::check_arguments(host, argc, argv);
    files::init_work_area(run.work_area, host);
    mirask::split_argument(run, argv[1]);
    mirask::check_net_texts(run);
    files::find_newest_nodelist(run.work_area, run.newest);
    mirask::compose_extract_name(run);
    mirask::open_extract_files(run);
    mirask::read_nodelist(run);
    mirask::check_net_found(run);
    mirask::close_extract_file(run);
    frame::say(host, "\bdone!\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto run_host = host::make_run_host();
    return frame::run_program(*run_host, mirask_main, argc, argv);
}
