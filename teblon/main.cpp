#include "common/frame/frame.h"
#include "teblon/checker.h"

namespace {

int teblon_main(int argc, char** argv) {
    teblon::Checker run;
    frame::show_banner(teblon::program_texts());
    teblon::check_arguments(argc, argv);
    files::init_work_area(run.work_area);
    files::find_newest_nodelist(run.work_area, run.newest);
    teblon::show_nodelist_name(run);
    teblon::open_crc_input(run);
    teblon::read_expected_crc(run);
    teblon::compute_crc(run);
    return teblon::verdict(run);
}

}  // namespace

int main(int argc, char** argv) { return frame::run_program(teblon_main, argc, argv); }
