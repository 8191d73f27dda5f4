// MIRASK's state for one run and the net segment selection: which lines of
// the nodelist go into the net extract file, and when reading can stop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_streams.h"
#include "common/nodelist_names.h"
#include "common/spin.h"
#include "common/text_stream.h"
#include "common/work_area.h"
#include "platform/host.h"

namespace mirask {

// Splits off the text up to the first delimiter and moves the cursor past
// that delimiter, or to the end when there is none; two delimiters in a row
// give an empty field.
std::string_view next_field(std::string_view& cursor, std::string_view delimiters);

// A field of a line as next_field splits it from a text-mode line buffer:
// a field that runs to the end of the line takes the line's "\n" with it,
// and so equals no keyword or number.
struct LineField {
    std::string_view text;
    bool with_line_end = false;
    bool operator==(std::string_view other) const { return !with_line_end && text == other; }
};

// The first field of the line, then the second.
LineField first_field(const frame::Line& line, std::string_view& cursor);
LineField following_field(const frame::Line& line, std::string_view& cursor);

struct Extractor {
    frame::WorkArea work_area;
    frame::NewestNodelist newest;
    std::string zone_text;
    std::string net_text;
    std::string extract_name;

    std::optional<host::File> nodelist_file, extract_file;
    std::unique_ptr<frame::FileSource> nodelist_source;
    std::unique_ptr<frame::FileSink> extract_sink;
    std::unique_ptr<frame::TextReader> nodelist;
    std::unique_ptr<frame::TextWriter> extract;

    frame::Line line;  // the line last read
    frame::Spinner spinner;
    bool zone_found = false;
    bool in_region = false;
    bool in_host = false;
    frame::Line zone_line;  // the named zone's last Zone line
    std::string zone_line_text;
    LineField keyword;
    LineField number;
};

// For each line read: true when the segment has ended and reading stops.
bool select_line(Extractor& run);
// While no segment is open: true when one begins at this line.
bool seek_segment(Extractor& run);
// While a segment is open: true when it ends at this line.
bool follow_segment(Extractor& run);

}  // namespace mirask
