#include "common/frame/frame.h"
#include "korven/generator.h"

namespace {

int generate(korven::Generator& run, int argc, char** argv) {
    frame::show_banner(korven::program_texts());
    korven::check_arguments(run, argc, argv);
    files::init_work_area(run.work_area);
    korven::bring_list_up_to_date(run);
    korven::let_go_of_directory(run);
    frame::say("\bdone!\n");
    return 0;
}

int korven_main(int argc, char** argv) {
    korven::Generator run;
    try {
        return generate(run, argc, argv);
    } catch (frame::Fatal& failure) {
        korven::take_back_changes(run, failure.details);
        korven::tell_steps_kept(run, failure.details);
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
