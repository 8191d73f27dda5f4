#include "vardus/lister.h"

#include "common/program_texts.h"
#include "common/cp437.h"
#include "vardus/listing.h"

namespace vardus {

namespace {

const frame::ProgramTexts& texts = frame::vardus_texts;

void write_row(Lister& run, std::string_view row) { run.writer.write_line({row, true}); }

void list_line(Lister& run, std::string_view line) {
    if (!line.empty() && line[0] == ',') {
        // Straight into the output's buffer, with room for what the row's
        // last vector store runs past it.
        static_assert(node_line_slack <= frame::TextWriter::claim_slack);
        format_node_line(run.writer.claim(node_line_size), run.net, line);
        return;
    }
    auto [keyword, number] = split_keyword_line(line);
    if (keyword == "Host" || keyword == "Region") {
        run.current_net = number.substr(0, std::min(number.size(), net_width));
        run.net = row_net(run.current_net);
    }
    if (keyword == "Host") print_net_separator(run);
}

}  // namespace

bool Utf8Sink::write_all(const void* buffer, std::size_t size) {
    converted_.clear();
    frame::append_utf8_of_cp437(converted_, std::string_view(static_cast<const char*>(buffer), size));
    return to_.write_all(converted_.data(), converted_.size());
}

const frame::ProgramTexts& program_texts() { return texts; }

void check_arguments(int argc, char** argv) {
    frame::answer_help_or_version(texts, argc, argv);
    if (argc != 2 || std::string_view(argv[1]) != "ok") frame::show_usage(texts, true);
}

void point_to_standard_input(const Lister& run) {
    if (host::is_terminal(run.input))
        frame::say(frame::detail_lines({"VARDUS reads the nodelist from standard input: vardus ok < nodelist.074"}));
}

void print_list_header(Lister& run) {
    write_row(run, top_border());
    write_row(run, title_row());
    write_row(run, header_rule());
    run.separator = separator_row();
}

void print_net_separator(Lister& run) { write_row(run, run.separator); }

void print_list_footer(Lister& run) {
    write_row(run, footer_rule());
    write_row(run, credit_row());
    write_row(run, bottom_border());
}

void list_nodes(Lister& run) {
    frame::Line line;
    bool continuing = false;  // the rest of a line longer than 1023 characters
    while (run.reader.read_line(line)) {
        bool rest_of_long_line = continuing;
        continuing = !line.has_end && line.text.size() == frame::line_capacity;
        if (!rest_of_long_line) list_line(run, line.text);
        if (run.writer.failed()) break;
    }
    if (run.reader.failed())
        frame::fail("\nstandard input not read!\n", {"standard input: " + host::last_failure_reason()});
}

void finish_listing(Lister& run) {
    // A file system may report a lost write only when the file is closed.
    if (!run.writer.flush() || !run.output.close())
        frame::fail("\nstandard output not written!\n", {"standard output: " + host::last_failure_reason()});
}

}  // namespace vardus
