#include "common/frame/frame.h"
#include "vardus/lister.h"

namespace {

int vardus_main(host::Host& host, int argc, char** argv) {
    frame::show_banner(host, vardus::program_texts());
    vardus::check_arguments(host, argc, argv);
    vardus::Lister run(host);
    vardus::point_to_standard_input(run);
    vardus::print_list_header(run);
    vardus::list_nodes(run);
    vardus::print_list_footer(run);
    vardus::finish_listing(run);
    frame::say(host, "\ndone!\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto run_host = host::make_run_host();
    return frame::run_program(*run_host, vardus_main, argc, argv);
}
