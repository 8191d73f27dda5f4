// MIRASK's net segment selection: which lines of the nodelist go into the
// net extract file, and when reading can stop.
#pragma once

#include <array>
#include <string_view>

#include "common/text/text_stream.h"
#include "mirask/extractor.h"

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

// Marks for the first characters of lines, as a reader's pass_lines takes them.
constexpr std::array<bool, 256> first_characters(std::string_view of) {
    std::array<bool, 256> marks{};
    for (char c : of) marks[static_cast<unsigned char>(c)] = true;
    return marks;
}

// The first letters of "Zone", "Region" and "Host": only a line that begins
// with one of them can change the selection's state.
inline constexpr std::string_view keyword_letters = "ZRH";
inline constexpr auto keyword_starts = first_characters(keyword_letters);

// The first field of the line, then the second.
LineField first_field(const text::Line& line, std::string_view& cursor);
LineField following_field(const text::Line& line, std::string_view& cursor);

// What a line does while no segment is open: names the zone, or opens the
// segment as the named net's Region or Host line; most lines nothing.
enum class SeekStep { none, zone, region, host };
SeekStep seek_step(const Extractor& run, const text::Line& line);

// Whether a segment is open: the lines read are the net's own.
inline bool segment_open(const Extractor& run) { return run.in_region || run.in_host || run.in_zone; }

// For each line read: true when the segment has ended and reading stops.
bool select_line(Extractor& run);
// While no segment is open: true when one begins at this line.
bool seek_segment(Extractor& run);
// While a segment is open: true when it ends at this line.
bool follow_segment(Extractor& run);

}  // namespace mirask
