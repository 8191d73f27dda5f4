#include "mirask/extractor.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/files/change_record.h"
#include "common/names/dos_names.h"
#include "common/frame/program_texts.h"
#include "common/text/decimal.h"
#include "mirask/selection.h"

namespace mirask {

namespace {
const frame::ProgramTexts& texts = frame::mirask_texts;
}

const frame::ProgramTexts& program_texts() { return texts; }

void check_arguments(host::Host& host, int argc, char** argv) {
    frame::answer_help_or_version(host, texts, argc, argv);
    if (argc > 2) frame::show_usage(host, texts, false, argv[2]);
    if (argc != 2) frame::show_usage(host, texts);
}

void split_argument(Extractor& run, std::string_view argument) {
    std::string_view cursor = argument;
    run.zone_text = next_field(cursor, ":");
    run.net_text = cursor;
    frame::say(run.work_area.host(), "\nLooking for Net " + run.zone_text + ":" + run.net_text + "...\n");
}

bool is_net_number(std::string_view text) {
    return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), text::is_digit);
}

void check_net_texts(const Extractor& run) {
    // Anything else names no net of any list, and would give the extract a
    // name that no clean-up of zone_net.NNN expects.
    if (!is_net_number(run.zone_text) || !is_net_number(run.net_text))
        frame::fail("\nNetwork error!\n" + std::string(texts.usage_line) + "\n");
}

void compose_extract_name(Extractor& run) {
    // Digits and the day number: a bare name, in the lower case the suite writes.
    run.extract_name = run.zone_text + "_" + run.net_text + "." + run.newest.day_number;
}

void open_extract_files(Extractor& run) {
    const std::string chosen = run.newest.nodelist_name;
    run.nodelist_file = files::open_newest_nodelist(run.work_area, run.newest, run.nodelist_path);
    // A list looked for again has a day number of its own.
    if (run.newest.nodelist_name != chosen) compose_extract_name(run);
    run.extract_path = files::make_path(run.work_area, run.extract_name);
    // Never over a list or a nodediff: init_work_area refuses base names of
    // an extract's form, and nothing else lets the two names meet.
    if (files::is_nodelist_name(run.extract_name, run.work_area.list_stem) ||
        files::is_nodelist_name(run.extract_name, run.work_area.diff_stem))
        frame::fail(
            frame::not_opened(run.extract_name),
            {frame::shown_path(run.extract_path) + ": a nodelist's or a nodediff's name, which no extract takes"});
    // The extract takes the place of every file of its name, whatever the
    // case; a directory or other non-file of that name it cannot replace.
    host::Host& fs = run.work_area.host();
    for (const auto& entry :
         frame::value_or_fail(fs, names::list_entries_named(fs, run.work_area.directory_prefix, run.extract_name),
                              frame::not_opened(run.extract_name), run.work_area.directory_prefix))
        if (!entry.is_regular_file)
            frame::fail(frame::not_opened(run.extract_name),
                        {files::not_a_file(fs, files::make_path(run.work_area, entry.name))});
    // Runs side by side (the weekly job and the operator's own) each write
    // under a name of their own; what killed ones left goes first.
    files::remove_abandoned(fs, run.work_area.directory_prefix, extract_temporary_name);
    run.extract_file = std::make_unique<files::PendingFile>(fs, run.work_area.directory_prefix, extract_temporary_name,
                                                            files::PendingFile::Naming::unique);
    if (host::Status opened = run.extract_file->open(); !opened)
        frame::fail(frame::not_opened(run.extract_name),
                    frame::with_hint(fs, {run.extract_file->why_not_open(opened)}, opened));
    run.nodelist_source = std::make_unique<text::FileSource>(*run.nodelist_file);
    run.extract_sink = std::make_unique<text::FileSink>(run.extract_file->file());
    run.extract = std::make_unique<text::TextWriter>(*run.extract_sink);
    run.nodelist = std::make_unique<text::TextReader>(*run.nodelist_source);
}

namespace {

// The first characters of the lines that can change the selection's state;
// inside a segment also the comment, which is not copied.
constexpr auto may_end_a_segment = [] {
    auto marks = keyword_starts;
    marks[';'] = true;
    return marks;
}();

// Until the named zone is found, a Region or Host line changes nothing.
constexpr auto may_find_the_zone = first_characters("Z");

// Lines that select_line would only count (while looking) or only count and
// copy (inside a segment) are taken in runs.
void pass_plain_lines(Extractor& run) {
    if (segment_open(run))
        run.spinner.advance(run.work_area.host(),
                            run.nodelist->pass_lines(may_end_a_segment, UINT64_MAX, run.extract.get()), follow_period,
                            frame::Order::backwards);
    else
        run.spinner.advance(
            run.work_area.host(),
            run.nodelist->pass_lines(run.zone_found ? keyword_starts : may_find_the_zone, UINT64_MAX, nullptr),
            seek_period, frame::Order::forwards);
}

}  // namespace

void read_nodelist(Extractor& run) {
    for (;;) {
        pass_plain_lines(run);
        if (!run.nodelist->read_line(run.line)) break;
        if (select_line(run)) return;
        if (run.extract->failed()) break;
    }
    if (run.nodelist->failed())
        frame::fail(frame::not_read(run.newest.nodelist_name),
                    {frame::path_and_reason(run.nodelist_path, run.nodelist_source->failure())});
}

void check_net_found(const Extractor& run) {
    if (run.segment_found) return;
    // An empty extract would pass for the net's list: the old one stays, and
    // the hidden file goes with the run.
    const std::string list = frame::shown_path(run.nodelist_path);
    frame::fail("\b" + frame::not_found(run.zone_text + ":" + run.net_text),
                {run.zone_found ? list + " holds no net " + run.net_text + " in zone " + run.zone_text
                                : list + " holds no zone " + run.zone_text});
}

void close_extract_file(Extractor& run) {
    std::string not_removed;
    // The rename has replaced any extract of that name: when the directory
    // cannot be synced after it, the new one stays, complete and synced.
    host::Status written = run.extract->flush() ? host::Status() : run.extract_sink->failure();
    if (written) written = run.extract_file->finish();
    if (written) written = run.extract_file->put_in_place(run.extract_name, files::PendingFile::Unsynced::keep);
    // Renamed, but the directory not synced: the extract is whole and in
    // place, yet a crash before the system writes the directory may lose
    // its name. Not "not written", which it is not; still a failure.
    if (!written && run.extract_file->in_place())
        frame::fail("\n" + run.extract_name + " in place, not made durable!\n",
                    frame::with_hint(run.work_area.host(),
                                     {frame::path_and_reason(run.work_area.directory_prefix, written),
                                      "the extract is complete under its name, but the directory could not be "
                                      "synced: a crash may still lose it; run mirask again"},
                                     written));
    if (!written)
        frame::fail(frame::not_written(run.extract_name),
                    frame::reason_details(run.work_area.host(), run.extract_path, written));
    if (host::Status removed = files::remove_other_cases(run.work_area.file_system(), run.work_area.directory_prefix,
                                                         run.extract_name, not_removed);
        !removed)
        frame::fail(frame::not_deleted(not_removed),
                    {frame::path_and_reason(files::make_path(run.work_area, not_removed), removed)});
}

}  // namespace mirask
