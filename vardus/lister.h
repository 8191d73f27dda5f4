// VARDUS's run: the state of one listing and its steps.
#pragma once

#include <memory>
#include <string>

#include "common/file_streams.h"
#include "common/frame.h"
#include "common/text_stream.h"
#include "platform/host.h"

namespace vardus {

const frame::ProgramTexts& program_texts();

struct Lister {
    host::File input = host::standard_input();
    host::File output = host::standard_output();
    frame::FileSource input_source{input};
    frame::FileSink output_sink{output};
    frame::TextReader reader{input_source};
    frame::TextWriter writer{output_sink};
    std::string current_net;  // at most five characters
    std::string separator;    // made once, written at every Host line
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
