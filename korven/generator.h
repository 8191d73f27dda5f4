// KORVEN's run: the state of one run and its steps, in the order the main
// routine calls them.
#pragma once

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/file_streams.h"
#include "common/frame/frame.h"
#include "common/files/newest_nodelist.h"
#include "common/files/pending_file.h"
#include "common/frame/spin.h"
#include "common/text/text_stream.h"
#include "common/files/work_area.h"
#include "korven/chain.h"
#include "korven/list_checks.h"
#include "korven/lock_file.h"
#include "korven/record.h"
#include "platform/host.h"

namespace korven {

// The day numbers that may follow the given one, most likely first: the day
// seven on, or past the end of the year the days it may have become.
std::vector<int> next_day_candidates(std::string_view day_number);

// A day number as three digits, zeros in front.
std::string day_number_text(int day);

// The archive names of a nodediff: "Z" or "A" in place of the extension's
// first character.
std::string archive_name(std::string_view nodediff_name, char kind);

// The unpacker's command line for an archive, as the operator is shown it.
std::string unpack_command_line(char kind, std::string_view archive_path, std::string_view directory_prefix);

// An input of the run as opened: its file, the bytes it gives (checked on
// their way) and its lines, one owner that closes them together.
struct Input {
    explicit Input(host::FilePtr opened) : file(std::move(opened)) {}
    ~Input() { file->close(); }  // read-only: nothing can be lost
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    host::FilePtr file;
    text::FileSource source{*file};
    CheckedSource checked{source};
    text::TextReader reader{checked};
};

// The new nodelist while it is written: its hidden file and the text that
// goes into it, one owner. The file goes with it unless it was put in
// place.
struct NewList {
    NewList(host::Host& fs, const std::string& dir_prefix);
    NewList(const NewList&) = delete;
    NewList& operator=(const NewList&) = delete;
    // Creates the file and the text that goes into it.
    host::Status open();

    files::PendingFile file;
    // Only once the file is open.
    std::optional<text::FileSink> sink;
    std::optional<CheckedSink> checked;
    std::optional<text::TextWriter> writer;
};

// What one step of the run knows: from the list it starts from to the new
// list put in place. Each step starts from nothing of the one before.
struct Step {
    names::NewestNodelist old_nodelist;  // name and day number of the newest
    std::string day_number;
    // Made from the work area's base names once the day number is known.
    std::string nodediff_name, new_nodelist_name, archive_name;

    std::string archive_entry;  // the archive as named on disk, once one was unpacked
    // A compressed full nodelist taken in place of a missing nodediff: its
    // kind, 'Z' or 'A', or 0 for the nodediff's week.
    char full_list_kind = 0;
    std::string unpacked_name;                // what the unpacker must leave: the nodediff, or the full list
    std::vector<std::string> listed_members;  // the archive's, each of which the unpacker must write
    host::FileStamp archive_stamp;            // the archive as korven copied it
    std::string copy_path;                    // korven's copy of it, while that lies there
    bool archive_changed = false;             // since it was copied: it is not the one unpacked
    std::string old_path, diff_path;          // the inputs as opened
    std::string old_aside_path;               // where the old nodelist waits while a member of its name lies there
    // The nodediffs of later days, where the week's own is missing: the
    // nearest that chains is the step; the others tell of a gap.
    std::vector<LaterNodediff> later_nodediffs;
    bool later_searched = false;

    std::unique_ptr<Input> old_list, nodediff;  // while they are read
    std::unique_ptr<NewList> new_list;          // until it is in place
    // What the step has changed in the directory, and what is left to do.
    files::Record record;
    bool record_saved = false;      // a record of this step may lie on disk, whole or unsynced
    bool record_abandoned = false;  // its commit could not be taken back: the next run completes it
    frame::Spinner spinner;
};

struct Generator : Step {
    bool delete_archive = false;
    bool one_step = false;  // -1: the next nodelist only, whatever lies there beyond it
    files::WorkArea work_area;
    host::FilePtr directory_lock;         // no second run in the directory meanwhile
    std::unique_ptr<LockFile> lock_file;  // the lock where the file system keeps none
    // The steps made so far, a killed run's carried forward among them, and
    // the newest list they leave.
    int steps_made = 0;
    std::string list_now;
    std::bitset<367> days_made;  // the days of the lists made, 1 to 366
};

const frame::ProgramTexts& program_texts();

void check_arguments(host::Host& host, Generator& run, int argc, char** argv);
void hold_nodelist_directory(Generator& run);
// Deletes the lock file of a run that held the directory by one.
void let_go_of_directory(Generator& run);
void finish_last_run(Generator& run);
void next_day_number(Generator& run);
void find_old_nodelist(Generator& run);
void find_chained_nodediff(Generator& run);
void find_full_list(Generator& run);
void unpack_nodediff(Generator& run);
void announce(const Generator& run);
void check_full_list(Generator& run);
void open_generator_files(Generator& run);
void check_sequence(Generator& run);
void apply_nodediff(Generator& run);
void complete_new_nodelist(Generator& run);
void delete_input_files(Generator& run);

// Whether the step just looked for lies there: a nodediff or a full list,
// or, for the run's first step, anything at all (its absence is then the
// run's failure, as a later nodediff that does not chain is).
bool next_step_lies_there(const Generator& run);
void make_step(Generator& run);

// The run once its arguments and work area are set: the directory held and
// a killed run finished, then one step after another while one lies there.
void bring_list_up_to_date(Generator& run);

// After a failure that ended a run which had made steps before: they stay,
// and the details say so.
void tell_steps_kept(const Generator& run, frame::Details& details);

// After a failure, the one way back: every change of a run that did not
// commit is taken back, the directory as it was before the run. What
// cannot be put back is added to the failure's details.
void take_back_changes(Generator& run, frame::Details& details);

}  // namespace korven
