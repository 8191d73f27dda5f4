#include "common/frame/frame.h"
#include "korven/generator.h"

namespace {

int generate(korven::Generator& run, int argc, char** argv) {
    frame::show_banner(korven::program_texts());
    korven::check_arguments(run, argc, argv);
    files::init_work_area(run.work_area);
    korven::hold_nodelist_directory(run);
    korven::finish_last_run(run);
    names::find_newest_nodelist(run.work_area, run.old_nodelist);
    korven::next_day_number(run);
    korven::find_old_nodelist(run);
    korven::find_full_list(run);
    korven::unpack_nodediff(run);
    korven::announce(run);
    if (run.full_list_kind != 0) {
        korven::check_full_list(run);
    } else {
        korven::open_generator_files(run);
        korven::check_sequence(run);
        korven::apply_nodediff(run);
    }
    korven::complete_new_nodelist(run);
    korven::delete_input_files(run);
    frame::say("\bdone!\n");
    return 0;
}

int korven_main(int argc, char** argv) {
    korven::Generator run;
    try {
        return generate(run, argc, argv);
    } catch (frame::Fatal& failure) {
        korven::take_back_changes(run, failure.details);
        throw;
    } catch (...) {
        // Out of memory or a fault of the program's own: taken back all the
        // same, under the failure's own message.
        frame::Details unsaid;
        korven::take_back_changes(run, unsaid);
        throw;
    }
}

}  // namespace

int main(int argc, char** argv) { return frame::run_program(korven_main, argc, argv); }
