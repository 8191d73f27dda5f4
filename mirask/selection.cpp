#include "mirask/selection.h"

#include "common/frame.h"

namespace mirask {

std::string_view next_field(std::string_view& cursor, std::string_view delimiters) {
    std::size_t n = std::min(cursor.find_first_of(delimiters), cursor.size());
    std::string_view field = cursor.substr(0, n);
    cursor.remove_prefix(n < cursor.size() ? n + 1 : n);
    return field;
}

namespace {

bool is_comment(const Extractor& run) { return run.line.size > 0 && run.line.bytes[0] == ';'; }

void write_text(Extractor& run, std::string_view text) { run.extract->write(text); }

}  // namespace

bool seek_segment(Extractor& run) {
    run.spinner.spin(100, frame::Order::forwards);
    if (!is_comment(run)) {
        std::string_view cursor = run.line.text();
        run.keyword = next_field(cursor, ",");
        run.number = next_field(cursor, ",");
        if (run.keyword == "Zone" && run.number == run.zone_text) {
            run.zone_found = true;
            run.zone_line = run.line.text();
        } else if (run.zone_found && run.keyword == "Region" && run.number == run.net_text) {
            run.in_region = true;
        } else if (run.zone_found && run.keyword == "Host" && run.number == run.net_text) {
            run.in_host = true;
        }
    }
    if (run.in_region || run.in_host) {
        frame::say("\bwriting...  ");
        return true;
    }
    return false;
}

bool follow_segment(Extractor& run) {
    run.spinner.spin(10, frame::Order::backwards);
    if (!is_comment(run)) {
        std::string_view cursor = run.line.text();
        std::string_view keyword = next_field(cursor, ",");
        if (keyword == "Zone" || keyword == "Region") run.in_region = run.in_host = false;
        if (keyword == "Host" && run.in_host) run.in_region = run.in_host = false;
    }
    return !run.in_region && !run.in_host;
}

bool select_line(Extractor& run) {
    if (run.in_region || run.in_host) {
        if (follow_segment(run)) return true;
        if (!is_comment(run)) write_text(run, run.line.text());
        return false;
    }
    if (!seek_segment(run)) return false;
    if (run.in_region) write_text(run, run.zone_line);
    write_text(run, run.line.text());
    return false;
}

}  // namespace mirask
