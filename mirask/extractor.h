// MIRASK's run: the state of one extraction and the steps its main routine
// calls in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/file_streams.h"
#include "common/frame/frame.h"
#include "common/files/newest_nodelist.h"
#include "common/files/pending_file.h"
#include "common/frame/spin.h"
#include "common/text/text_stream.h"
#include "common/files/work_area.h"
#include "platform/host.h"

namespace mirask {

// Lines per glyph while the segment is sought (forwards), and inside it
// (backwards).
inline constexpr std::uint16_t seek_period = 100;
inline constexpr std::uint16_t follow_period = 10;

// The stem of the hidden name, unique to its run, that the extract is
// written under until it is complete.
inline constexpr std::string_view extract_temporary_name = ".mirask.tmp";

struct Extractor {
    files::WorkArea work_area;
    names::NewestNodelist newest;
    std::string zone_text;
    std::string net_text;
    std::string extract_name;
    std::string nodelist_path, extract_path;  // as opened, for the details of a failure

    host::FilePtr nodelist_file;
    std::unique_ptr<files::PendingFile> extract_file;  // in place once complete
    std::unique_ptr<text::FileSource> nodelist_source;
    std::unique_ptr<text::FileSink> extract_sink;
    std::unique_ptr<text::TextReader> nodelist;
    std::unique_ptr<text::TextWriter> extract;

    text::Line line;  // the line last read
    frame::Spinner spinner;
    bool zone_found = false;
    bool in_region = false;
    bool in_host = false;
    // The segment of the zone's own net (zone:zone), which begins at the
    // Zone line itself: FTS-5000 makes a Zone entry the host of the net of
    // its own number.
    bool in_zone = false;
    bool segment_found = false;  // a segment has begun, whether or not it has ended
    // The named zone's last Zone line, held in a copy of its own: the
    // reader's buffer moves on.
    std::string zone_line_text;
    bool zone_line_has_end = false;
};

const frame::ProgramTexts& program_texts();

void check_arguments(host::Host& host, int argc, char** argv);
void split_argument(Extractor& run, std::string_view argument);
void check_net_texts(const Extractor& run);
void compose_extract_name(Extractor& run);
void open_extract_files(Extractor& run);
void read_nodelist(Extractor& run);
void check_net_found(const Extractor& run);
void close_extract_file(Extractor& run);

// Whether a zone or net text is a number as the nodelist writes one: one to
// five decimal digits.
bool is_net_number(std::string_view text);

}  // namespace mirask
