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

// Hands CP437 text on as UTF-8, for a terminal that shows UTF-8.
class Utf8Sink : public text::ByteSink {
public:
    explicit Utf8Sink(text::ByteSink& to) : to_(to) {}
    bool write_all(const void* buffer, std::size_t size) override;

private:
    text::ByteSink& to_;
    std::string converted_;
};

// The process's streams, from the run's file system (vardus has no work
// area); the run ends with its message when one cannot be had.
host::FilePtr take_standard_input();
host::FilePtr take_standard_output();
// CP437 bytes into a file or a pipe; on a terminal that takes UTF-8 (one of
// a UTF-8 locale, a Windows console) the same characters in UTF-8.
text::ByteSink& listing_sink_for(const host::File& output, text::ByteSink& cp437, text::ByteSink& utf8);

struct Lister {
    host::FilePtr input = take_standard_input();
    host::FilePtr output = take_standard_output();
    text::FileSource input_source{*input};
    text::FileSink output_sink{*output};
    Utf8Sink utf8_sink{output_sink};
    LineScanner reader{input_source};
    text::ByteSink& listing_sink{listing_sink_for(*output, output_sink, utf8_sink)};
    text::TextWriter writer{listing_sink};
    std::string current_net;  // at most five characters
    RowNet net;               // the same, as the rows take it
    std::string separator;    // made once, written at every Zone and Host line
};

void check_arguments(int argc, char** argv);
// On a terminal standard input waits for typing: a line says where the
// nodelist is to come from.
void point_to_standard_input(const Lister& run);
void print_list_header(Lister& run);
void print_net_separator(Lister& run);
void print_list_footer(Lister& run);
void list_nodes(Lister& run);
void finish_listing(Lister& run);

}  // namespace vardus
