#include "vardus/lister.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "common/text/cp437.h"
#include "common/frame/program_texts.h"
#include "vardus/listing.h"

namespace vardus {

namespace {

const frame::ProgramTexts& texts = frame::vardus_texts;

void write_row(Lister& run, std::string_view row) { run.writer.write_line({row, true}); }

// The line's first field, from the commas found already; one of 64
// characters or more stands for any longer one, which is no keyword.
std::string_view keyword_of(const ScannedLine& line) {
    const std::size_t comma = line.commas_low != 0 ? static_cast<std::size_t>(std::countr_zero(line.commas_low)) : 64;
    return line.text.substr(0, std::min(comma, line.text.size()));
}

// False once the output has failed.
bool list_line(Lister& run, const ScannedLine& line) {
    const std::string_view text = line.text;
    if (!text.empty() && text[0] == ',') {
        // Straight into the output's buffer, with room for what the row's
        // last vector store runs past it.
        static_assert(node_line_slack <= text::TextWriter::claim_slack);
        format_node_line(run.writer.claim(node_line_size), run.net, text, line.commas_low, line.commas_high);
        return !run.writer.failed();
    }
    // A Zone line stands for the net of its own number, which its nodes
    // belong to (Z:Z/N), and starts it as a Host line does; a Region's nodes
    // follow on under the Region without a separator.
    const std::string_view keyword = keyword_of(line);
    const bool opens_net = keyword == "Host" || keyword == "Zone";
    if (opens_net || keyword == "Region") {
        std::string_view number = split_keyword_line(text).number;
        run.current_net = number.substr(0, std::min(number.size(), net_width));
        run.net = row_net(run.current_net);
    }
    if (opens_net) print_net_separator(run);
    return !run.writer.failed();
}

[[noreturn]] void fail_not_read(const host::Status& failure) {
    frame::fail("\nstandard input not read!\n", {"standard input: " + failure.reason()});
}
[[noreturn]] void fail_not_written(const host::Status& failure) {
    frame::fail("\nstandard output not written!\n", {"standard output: " + failure.reason()});
}

// Whether the stream is a terminal; the run ends with failed when the
// system cannot tell.
bool is_terminal(const host::File& stream, void (*failed)(const host::Status&)) {
    auto terminal = stream.is_terminal();
    // failed must not return, because the next line takes a value that is not there on failure.
    if (!terminal) failed(terminal.status());
    return *terminal;
}

}  // namespace

host::FilePtr take_standard_input(host::Host& host) {
    auto input = host.standard_input();
    if (!input) fail_not_read(input.status());
    return std::move(*input);
}

host::FilePtr take_standard_output(host::Host& host) {
    auto output = host.standard_output();
    if (!output) fail_not_written(output.status());
    return std::move(*output);
}

text::ByteSink& listing_sink_for(const host::File& output, text::ByteSink& file, text::ByteSink& screen) {
    return is_terminal(output, fail_not_written) ? screen : file;
}

bool ScreenSink::write_all(const void* buffer, std::size_t size) {
    const std::string_view bytes(static_cast<const char*>(buffer), size);
    shown_.clear();
    // A row ends in CR LF, and no field holds an LF: a CR with an LF after it
    // is the row's own, any other one came from a field.
    if (cr_held_ && !bytes.empty()) shown_ += bytes[0] == '\n' ? '\r' : '?';
    cr_held_ = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 == bytes.size()) {
            cr_held_ = true;
        } else if (c == '\r') {
            shown_ += bytes[i + 1] == '\n' ? '\r' : '?';
        } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
            shown_ += '?';
        } else {
            shown_ += static_cast<char>(c);
        }
    }
    if (!utf8_) return to_.write_all(shown_.data(), shown_.size());
    converted_.clear();
    text::append_utf8_of_cp437(converted_, shown_);
    return to_.write_all(converted_.data(), converted_.size());
}

const frame::ProgramTexts& program_texts() { return texts; }

void check_arguments(host::Host& host, int argc, char** argv) {
    frame::answer_help_or_version(host, texts, argc, argv);
    if (argc > 2) frame::show_usage(host, texts, true, argv[2]);
    if (argc != 2 || std::string_view(argv[1]) != "ok")
        frame::show_usage(host, texts, true, argc == 2 ? argv[1] : nullptr);
}

void point_to_standard_input(const Lister& run) {
    if (is_terminal(*run.input, fail_not_read))
        frame::say(run.host,
                   frame::detail_lines({"VARDUS reads the nodelist from standard input: vardus ok < nodelist.074"}));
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
    // scan also returns true when list_line stopped it over failed output; that failure shows at
    // the flush in finish_listing.
    if (!run.reader.scan([&run](const ScannedLine& line) { return list_line(run, line); }))
        fail_not_read(run.input_source.failure());
}

void finish_listing(Lister& run) {
    // A file system may report a lost write only when the file is closed.
    if (!run.writer.flush()) fail_not_written(run.output_sink.failure());
    // Closing comes after the flush, which still needs the open file for the writer's last block.
    if (host::Status closed = run.output->close(); !closed) fail_not_written(closed);
}

}  // namespace vardus
