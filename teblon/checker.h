// TEBLON's run: the state of one check and its steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/frame/frame.h"
#include "common/files/newest_nodelist.h"
#include "common/frame/spin.h"
#include "common/files/work_area.h"
#include "platform/host.h"

namespace teblon {

const frame::ProgramTexts& program_texts();

// Bytes of CRC data per glyph, and the count at which the counter starts over.
inline constexpr std::uint16_t glyph_period = 10000;
inline constexpr std::uint16_t counter_reset = 40000;

struct Checker {
    files::WorkArea work_area;
    names::NewestNodelist newest;
    host::FilePtr nodelist;
    std::string nodelist_path;  // as opened, for the details of a failure
    std::unique_ptr<unsigned char[]> block;
    std::size_t block_used = 0;     // bytes read into the block
    std::size_t block_begin = 0;    // the first byte not yet looked at
    bool at_end = false;            // no more bytes: end of file or a 0x1A
    std::uint64_t file_offset = 0;  // bytes read into the block so far
    std::uint16_t expected_crc = 0;
    bool names_crc = false;  // the first line's field holds a number
    std::string first_line;  // its text, for the details of a failure
    bool first_line_ends_in_lf_alone = false;
    std::uint16_t crc = 0;
    frame::Spinner spinner;
};

void check_arguments(host::Host& host, int argc, char** argv);
void show_nodelist_name(const Checker& run);
void open_crc_input(Checker& run);
void read_expected_crc(Checker& run);
void compute_crc(Checker& run);
// Writes the verdict; the exit status: 0 when the first line names a CRC
// and the data gives it, 255 if not.
int verdict(const Checker& run);

}  // namespace teblon
