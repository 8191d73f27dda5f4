// The nodediff's edit commands and their application to an old nodelist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/frame/spin.h"
#include "platform/file_system.h"
#include "common/text/text_stream.h"

namespace korven {

// The count after a command letter: blanks and tabs skipped, one sign, the
// digits up to the first other character; no digits give 0. Nothing when a
// positive number does not fit the program's integer; a negative one
// of any size is a count below zero.
std::optional<std::int64_t> parse_count(std::string_view text);

// The bare names that the messages of the application give, and the paths
// that their details give, with the failures of the files' streams that the
// details name (none for a stream that is no file).
struct DiffNames {
    std::string old_nodelist;
    std::string nodediff;
    std::string new_nodelist;
    std::string old_path = {};
    std::string diff_path = {};
    std::string new_path = {};
    const host::Status* old_failure = nullptr;
    const host::Status* diff_failure = nullptr;
    const host::Status* new_failure = nullptr;
};

// Lines written per glyph of the progress indicator, which turns forwards.
inline constexpr std::uint16_t spin_period = 100;

// The work of the step apply_nodediff, over any text streams: reads the
// nodediff's commands to its end and writes the new nodelist: "A"
// adds the nodediff's next lines, "C" copies and "D" drops the old
// nodelist's next lines. One spinner step per line written. Ends the run with
// its message on an unexpected command, a damaged count, a file that ends
// before its count, a read error or a failed write.
void apply_commands(text::TextReader& nodediff, text::TextReader& old_nodelist, text::TextWriter& new_nodelist,
                    frame::Spinner& spinner, const DiffNames& names);

}  // namespace korven
