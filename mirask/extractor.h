// MIRASK's run: the steps its main routine calls in order.
#pragma once

#include "common/frame.h"
#include "mirask/selection.h"

namespace mirask {

const frame::ProgramTexts& program_texts();

void check_arguments(int argc);
void split_argument(Extractor& run, std::string_view argument);
void check_net_texts(const Extractor& run);
void compose_extract_name(Extractor& run);
void open_extract_files(Extractor& run);
void read_nodelist(Extractor& run);
void close_extract_file(Extractor& run);

// Whether an extract file name stays a bare name in the nodelist directory.
bool is_bare_file_name(std::string_view name);

}  // namespace mirask
