// The nodediff's edit commands and their application to an old nodelist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/frame/spin.h"
#include "platform/host.h"
#include "common/text/text_stream.h"
#include "korven/list_checks.h"

namespace korven {

// The count after a command letter in the form networks publish: decimal
// digits right after the letter, nothing after them, 1 to 32767. Nothing
// for any other text.
std::optional<int> published_count(std::string_view text);

// The bare names that the messages of the application give, and the
// nodediff's path that their details give.
struct DiffNames {
    std::string old_nodelist;
    std::string nodediff;
    std::string new_nodelist;
    std::string diff_path = {};
};

// The stream whose read or write failed, for the step to say with the
// failure that stream's file gives; nothing when none did.
enum class Broken { nothing, old_nodelist, nodediff, new_nodelist };

// Lines written per glyph of the progress indicator, which turns forwards.
inline constexpr std::uint16_t spin_period = 100;

// The work of the step apply_nodediff, over any text streams: reads the
// nodediff's commands to its end and writes the new nodelist: "A"
// adds the nodediff's next lines, "C" copies and "D" drops the old
// nodelist's next lines. One spinner step per line written. A nodediff is
// applied only whole: every command in the published form, every line of
// the old nodelist copied or deleted, no more, every "A" with its lines,
// its last line ended and no byte after a 0x1A, which nodediff_bytes, the
// source under the nodediff's reader, tells. Ends the run with its
// message on an unexpected command or a nodediff that is not whole; stops
// at a read error or a failed write, and returns the stream's.
Broken apply_commands(host::Host& host, text::TextReader& nodediff, text::TextReader& old_nodelist,
                      text::TextWriter& new_nodelist, frame::Spinner& spinner, const DiffNames& names,
                      CheckedSource& nodediff_bytes);

// Once the new nodelist's last byte has gone to its stream: ends the run
// where the old nodelist's CRC checks as teblon checks it and the new one's
// does not. Only the names of names are used.
void check_new_crc(const CheckedSource& old_nodelist, const CheckedSink& new_nodelist, const DiffNames& names);

}  // namespace korven
