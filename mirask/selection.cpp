/*
 * Decides line by line what goes into the extract, with run.in_region, run.in_host and run.in_zone
 * as the state that says a segment is open. While none is set, select_line hands the line to
 * seek_segment, which remembers the named zone and sets a flag at the opening line. Once one is
 * set, follow_segment looks for the keyword that ends the segment. Lines are split only as far as
 * their first two fields.
 */
#include "mirask/selection.h"

#include "common/frame/frame.h"

namespace mirask {

std::string_view next_field(std::string_view& cursor, std::string_view delimiters) {
    // One delimiter is the case of every call; find() runs it at memchr speed.
    std::size_t n = delimiters.size() == 1 ? cursor.find(delimiters[0]) : cursor.find_first_of(delimiters);
    // With no delimiter left, find gives npos; the minimum turns that into the whole rest, and the
    // cursor ends up empty.
    n = std::min(n, cursor.size());
    std::string_view field = cursor.substr(0, n);
    cursor.remove_prefix(n < cursor.size() ? n + 1 : n);
    return field;
}

LineField first_field(const text::Line& line, std::string_view& cursor) {
    cursor = line.text;
    return following_field(line, cursor);
}

LineField following_field(const text::Line& line, std::string_view& cursor) {
    // Taken before next_field moves the cursor: once "Zone,1" has given up "Zone", no comma is
    // left, and the keyword would pass for the line's last field.
    bool to_end = cursor.find(',') == std::string_view::npos;
    return {next_field(cursor, ","), to_end && line.has_end};
}

namespace {

bool is_comment(const Extractor& run) { return !run.line.text.empty() && run.line.text[0] == ';'; }

// The other lines need not be split.
bool may_have_keyword(const text::Line& line) {
    return !line.text.empty() && keyword_starts[static_cast<unsigned char>(line.text[0])];
}

void write_line(Extractor& run, const text::Line& line) { run.extract->write_line(line); }

}  // namespace

SeekStep seek_step(const Extractor& run, const text::Line& line) {
    if (!may_have_keyword(line)) return SeekStep::none;
    std::string_view cursor;
    LineField keyword = first_field(line, cursor);
    LineField number = following_field(line, cursor);
    if (keyword == "Zone" && number == run.zone_text) return SeekStep::zone;
    if (run.zone_found && keyword == "Region" && number == run.net_text) return SeekStep::region;
    if (run.zone_found && keyword == "Host" && number == run.net_text) return SeekStep::host;
    return SeekStep::none;
}

bool seek_segment(Extractor& run) {
    run.spinner.spin(run.work_area.host(), seek_period, frame::Order::forwards);
    switch (seek_step(run, run.line)) {
    case SeekStep::zone:
        run.zone_found = true;
        run.zone_line_text = run.line.text;
        run.zone_line_has_end = run.line.has_end;
        run.in_zone = run.net_text == run.zone_text;
        break;
    case SeekStep::region: run.in_region = true; break;
    case SeekStep::host: run.in_host = true; break;
    case SeekStep::none: break;
    }
    if (segment_open(run)) {
        run.segment_found = true;
        frame::say(run.work_area.host(), "\bwriting...  ");
        return true;
    }
    return false;
}

bool follow_segment(Extractor& run) {
    run.spinner.spin(run.work_area.host(), follow_period, frame::Order::backwards);
    if (may_have_keyword(run.line)) {
        std::string_view cursor;
        LineField keyword = first_field(run.line, cursor);
        // Only a Region segment takes in the Host lines of its region.
        if (keyword == "Zone" || keyword == "Region" || (keyword == "Host" && !run.in_region))
            run.in_region = run.in_host = run.in_zone = false;
    }
    return !segment_open(run);
}

bool select_line(Extractor& run) {
    if (segment_open(run)) {
        // The check comes before the write, so the line that ends the segment is not written; its
        // true result goes on to the caller.
        if (follow_segment(run)) return true;
        if (!is_comment(run)) write_line(run, run.line);
        return false;
    }
    if (!seek_segment(run)) return false;
    // A Region segment is headed by the stored Zone line. A Host segment goes without it, and a
    // segment of the zone's own net begins with that very line, so writing it here as well would
    // double it.
    if (run.in_region) write_line(run, {run.zone_line_text, run.zone_line_has_end});
    write_line(run, run.line);
    return false;
}

}  // namespace mirask
