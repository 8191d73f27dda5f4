#include "common/frame/frame.h"
#include "korven/directory_snapshot.h"
#include "korven/generator.h"

namespace {

int generate(host::Host& host, korven::Generator& run, int argc, char** argv) {
    frame::show_banner(host, korven::program_texts());
    korven::check_arguments(host, run, argc, argv);
    files::init_work_area(run.work_area, host);
    korven::bring_list_up_to_date(run);
    korven::let_go_of_directory(run);
    frame::say(host, "\bdone!\n");
    return 0;
}

int korven_main(host::Host& host, int argc, char** argv) {
    korven::Generator run;
    // Set at once: a run that fails before its work area is read takes back
    // nothing, but asks the host to be sure.
    run.work_area.run_host = &host;
    try {
        return generate(host, run, argc, argv);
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

int main(int argc, char** argv) {
    const auto run_host = host::make_run_host();
    korven::SnapshotHost host(*run_host);
    return frame::run_program(host, korven_main, argc, argv);
}
