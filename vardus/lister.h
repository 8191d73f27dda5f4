// VARDUS's run: the state of one listing and its steps.
#pragma once

#include <memory>
#include <string>

#include "common/text/file_streams.h"
#include "common/frame/frame.h"
#include "common/text/text_stream.h"
#include "platform/host.h"
#include "vardus/line_scan.h"
#include "vardus/listing.h"

namespace vardus {

const frame::ProgramTexts& program_texts();

// Hands the listing on for a terminal: every control byte that a node's
// fields brought in (ESC, BEL, a lone CR, NUL, DEL; all but the rows' own
// CR LF) as "?", as ls shows one, so that no field moves the cursor or
// retitles the terminal and each row keeps its width; in UTF-8 for a
// terminal that shows UTF-8, else in CP437.
class ScreenSink : public text::ByteSink {
public:
    ScreenSink(text::ByteSink& to, bool utf8) : to_(to), utf8_(utf8) {}
    bool write_all(const void* buffer, std::size_t size) override;

private:
    text::ByteSink& to_;
    bool utf8_;
    bool cr_held_ = false;  // a CR that ended the last piece: the row's end if an LF follows
    std::string shown_, converted_;
};

// The process's streams, from the run's host (vardus has no work area); the
// run ends with its message when one cannot be had.
host::FilePtr take_standard_input(host::Host& host);
host::FilePtr take_standard_output(host::Host& host);
// CP437 bytes into a file or a pipe, byte for byte; on a terminal the
// screen's form (ScreenSink), in UTF-8 where it takes UTF-8 (one of a UTF-8
// locale, a Windows console).
text::ByteSink& listing_sink_for(const host::File& output, text::ByteSink& file, text::ByteSink& screen);

struct Lister {
    explicit Lister(host::Host& run_host) : host(run_host) {}

    host::Host& host;
    host::FilePtr input = take_standard_input(host);
    host::FilePtr output = take_standard_output(host);
    text::FileSource input_source{*input};
    text::FileSink output_sink{*output};
    ScreenSink screen_sink{output_sink, host.terminal_takes_utf8()};
    LineScanner reader{input_source};
    text::ByteSink& listing_sink{listing_sink_for(*output, output_sink, screen_sink)};
    text::TextWriter writer{listing_sink};
    std::string current_net;  // at most five characters
    RowNet net;               // the same, as the rows take it
    std::string separator;    // made once, written at every Zone and Host line
};

void check_arguments(host::Host& host, int argc, char** argv);
// On a terminal standard input waits for typing: a line says where the
// nodelist is to come from.
void point_to_standard_input(const Lister& run);
void print_list_header(Lister& run);
void print_net_separator(Lister& run);
void print_list_footer(Lister& run);
void list_nodes(Lister& run);
void finish_listing(Lister& run);

}  // namespace vardus
