#include "common/frame/frame.h"
#include "mirask/extractor.h"

namespace {

int mirask_main(int argc, char** argv) {
    mirask::Extractor run;
    frame::show_banner(mirask::program_texts());
    mirask::check_arguments(argc, argv);
    files::init_work_area(run.work_area);
    mirask::split_argument(run, argv[1]);
    mirask::check_net_texts(run);
    files::find_newest_nodelist(run.work_area, run.newest);
    mirask::compose_extract_name(run);
    mirask::open_extract_files(run);
    mirask::read_nodelist(run);
    mirask::check_net_found(run);
    mirask::close_extract_file(run);
    frame::say("\bdone!\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return frame::run_program(mirask_main, argc, argv); }
