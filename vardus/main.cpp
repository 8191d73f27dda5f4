/*
 * Produces one listing in a single pass: one Lister is handed through input, header, nodes and
 * footer in that order, carrying the state they share.
 */
#include "common/frame/frame.h"
#include "vardus/lister.h"

namespace {

int vardus_main(int argc, char** argv) {
    frame::show_banner(vardus::program_texts());
    vardus::check_arguments(argc, argv);
    vardus::Lister run;
    vardus::point_to_standard_input(run);
    vardus::print_list_header(run);
    vardus::list_nodes(run);
    vardus::print_list_footer(run);
    vardus::finish_listing(run);
    frame::say("\ndone!\n");
    return 0;
}

}  // namespace

// The process's exit status is whatever run_program returns; vardus_main's 0 goes to it first.
int main(int argc, char** argv) { return frame::run_program(vardus_main, argc, argv); }
