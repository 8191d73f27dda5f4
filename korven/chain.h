// Where the next step comes from when the week's own nodediff is missing:
// a later nodediff that names the list in its first line, as the nodediff
// format provides for, and the days between two day numbers across the
// turn of the year.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/files/work_area.h"
#include "common/text/text_stream.h"

namespace korven {

// The farthest on that a nodediff or a full list is taken as the next step,
// in days: seven weeks and a day.
inline constexpr int farthest_step = 50;
// The farthest on that a nodediff still counts as a later one, which tells
// of a gap: half a year. Beyond, it is taken for one of the year before.
inline constexpr int farthest_later = 182;

// The days from the list of one day number on to the list of another, 0
// for the same day. A smaller day number is one of the next year, counted
// as 365 days on (366 after day 366, which only a leap year has).
int days_on(int from, int to);

// A nodediff of a later day than the list's, 1 to farthest_later days on,
// plain or compressed; only one of at most farthest_step days on chains.
struct LaterNodediff {
    std::string name;  // as it lies in the directory
    int day = 0;       // the day of the list it makes
    int days = 0;      // days on from the list
    bool chains = false;
    std::string why_not;  // why it does not chain, once its first line was looked at
};

// The first line of the list, as a nodediff copies it: read once, kept
// for every comparison of the search.
struct ListStart {
    std::string text;
    bool has_end = false;
};

// The first line of the file at the path, as korven's reader delivers it;
// nothing when it cannot be opened. One that another program holds open is
// waited for; one still held then, a read that fails, or a link ends the
// run with "NAME not read!", the name the file's bare name.
std::optional<ListStart> first_line_of_file(host::Host& fs, const std::string& path);

// The later nodediffs in the directory, nearest first, each with whether
// its first line is that of the list whose day and first line are given.
// An archive's day is its nodediff member's, whose first line is read from
// the archive itself, with nothing unpacked into the directory. A list
// whose first line could not be read (nothing given) has no nodediff that
// chains, and no nodediff's first line is read for it. A nodediff that is
// a link ends the run with "%s not read!\n".
std::vector<LaterNodediff> find_later_nodediffs(const files::WorkArea& area, int list_day,
                                                const std::optional<ListStart>& list_start);

// The day of the full list in a compressed full list's archive, from its
// one member's name (the list stem and the day, the archive's last two
// digits its own); nothing when the archive holds no such list or cannot
// be read.
std::optional<int> full_list_member_day(const files::WorkArea& area, const std::string& archive_path, char kind);

}  // namespace korven
