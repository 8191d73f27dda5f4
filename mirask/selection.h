// MIRASK's state for one run and the net segment selection: which lines of
// the nodelist go into the net extract file, and when reading can stop.
#pragma once

#include <array>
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

// The line last read as a text-mode read leaves it: its text and its "\n".
struct LineBuffer {
    std::array<char, frame::line_capacity + 1> bytes{};
    std::size_t size = 0;
    void assign(const frame::Line& line) {
        std::char_traits<char>::copy(bytes.data(), line.text.data(), line.text.size());
        size = line.text.size();
        if (line.has_end) bytes[size++] = '\n';
    }
    std::string_view text() const { return {bytes.data(), size}; }
};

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

    LineBuffer line;
    frame::Spinner spinner;
    bool zone_found = false;
    bool in_region = false;
    bool in_host = false;
    std::string zone_line;  // the named zone's last Zone line, with its "\n"
    std::string keyword;
    std::string number;
};

// For each line read: true when the segment has ended and reading stops.
bool select_line(Extractor& run);
// While no segment is open: true when one begins at this line.
bool seek_segment(Extractor& run);
// While a segment is open: true when it ends at this line.
bool follow_segment(Extractor& run);

}  // namespace mirask
