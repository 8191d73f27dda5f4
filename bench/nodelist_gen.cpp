// Writes a synthetic nodelist in the published format of about the size asked
// for, the nodediff that turns it into next week's list, and that next list:
// zones, regions, hosts, hubs and nodes with realistic fields and flags, CR LF
// line ends, the CRC in the first line, one closing 0x1A. The same seed gives
// the same files, byte for byte.
//
//   nodelist_gen <directory> <bytes> [seed]
//
// writes nodelist.067, nodediff.074 and expected.074 into the directory and
// prints the zone:net of the list's last net.
//
//   nodelist_gen <directory> <bytes> <seed> <steps> [days]
//
// writes a chain instead: nodelist.067, then one nodediff for each of the
// steps, each the given days (7 unless told) after the one before, across
// the turn of the year, each with a churn of its own; expected.NNN is the
// list the last one makes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/crc/crc.h"

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned per_thousand) { return below(1000) < per_thousand; }
};

const char* const syllables[] = {"Al",  "Bor", "Cal", "Dun", "El",   "Fen", "Gar", "Hol", "Ist", "Jor", "Kel", "Lor",
                                 "Mar", "Nor", "Ost", "Pel", "Quin", "Ros", "Sal", "Tor", "Ul",  "Ven", "Wil", "Yar"};
const char* const kinds[] = {"BBS", "Online", "Systems", "Exchange", "Point", "Harbor", "Node", "Gateway"};
const char* const flags[] = {
    "CM",        "XA",    "XX",  "V34", "V32B", "V42B", "MO", "LO", "IBN", "ITN", "INA:fido.example.org",
    "IBN:24555", "U,ENC", "#01", "X75", "PING"};
const char* const bauds[] = {"300", "2400", "9600", "14400", "28800", "33600"};

std::string word(Random& r) {
    return std::string(syllables[r.below(24)]) + syllables[r.below(24)] + (r.chance(400) ? syllables[r.below(24)] : "");
}

std::string entry(Random& r, const char* keyword, unsigned number) {
    std::string line = std::string(keyword) + "," + std::to_string(number) + "," + word(r) + "_" + kinds[r.below(8)] +
                       "," + word(r) + (r.chance(300) ? "_" + word(r) : "") + "," + word(r) + "_" + word(r) + ",";
    if (std::string(keyword) == "Pvt")
        line += "-Unpublished-";
    else
        line += std::to_string(1 + r.below(99)) + "-" + std::to_string(100 + r.below(900)) + "-" +
                std::to_string(100 + r.below(900)) + "-" + std::to_string(1000 + r.below(9000));
    line += std::string(",") + bauds[r.below(6)];
    for (unsigned i = 0, n = 1 + r.below(5); i < n; ++i) line += std::string(",") + flags[r.below(16)];
    return line;
}

// The old list's body, line by line, to about the size asked for: four
// zones of equal size, each of regions of forty nets; the last net of the
// last zone, whose zone:net goes into last_net, comes after everything else.
template <typename Emit>
void old_body(std::uint64_t seed, std::uint64_t size, Emit emit, std::string& last_net) {
    Random r{seed};
    std::uint64_t written = 0;
    auto put = [&](const std::string& line) {
        written += line.size() + 2;
        emit(line);
    };
    auto put_net = [&](const char* keyword, unsigned net, unsigned nodes) {
        put(entry(r, keyword, net));
        for (unsigned node = 1; node <= nodes; ++node) {
            const char* kind = r.chance(60)   ? "Hub"
                               : r.chance(30) ? "Pvt"
                               : r.chance(20) ? "Hold"
                               : r.chance(10) ? "Down"
                                              : "";
            put(entry(r, kind, node));
        }
    };
    put(";S This list is made up: every name, place and number in it is invented.");
    put(";S");
    constexpr unsigned zones = 4;
    unsigned net = 100;
    for (unsigned zone = 1; zone <= zones; ++zone) {
        put(entry(r, "Zone", zone));
        std::uint64_t zone_end = zone * size / zones;
        // NOLINTNEXTLINE(bugprone-infinite-loop): put, a lambda, advances written
        while (written < zone_end) {
            put_net("Region", net++, r.below(5));
            for (unsigned host = 0; host < 40 && written < zone_end; ++host) put_net("Host", net++, 5 + r.below(40));
        }
    }
    put_net("Host", net, 30);
    last_net = std::to_string(zones) + ":" + std::to_string(net);
}

struct Out {
    std::FILE* file;
    std::string name;
    void put(const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            std::perror(name.c_str());
            std::exit(1);
        }
    }
    void line(const std::string& text) { put(text + "\r\n"); }
    void close() {
        if (std::fclose(file) != 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
    }
};

Out open_out(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    return {f, path};
}

std::string header(const char* date, const char* day, std::uint16_t crc) {
    char field[8];
    std::snprintf(field, sizeof field, "%05u", crc);
    return std::string(";A Synthetic Nodelist for Friday, ") + date + " -- Day number " + day + " : " + field;
}

std::uint16_t crc_of_line(std::uint16_t crc, const std::string& line) {
    crc = crc::crc16(crc, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    return crc::crc16(crc, reinterpret_cast<const unsigned char*>("\r\n"), 2);
}

// The week's churn, decided line by line: about one line in a hundred is
// deleted, changed or has a new one added after it.
enum class Change { keep, drop, replace, insert_after };

struct Churn {
    Random r;
    Change next(const std::string& line) {
        if (line[0] == ';' || line.compare(0, 4, "Zone") == 0 || line.compare(0, 4, "Host") == 0) return Change::keep;
        unsigned x = r.below(1000);
        return x < 3 ? Change::drop : x < 7 ? Change::replace : x < 10 ? Change::insert_after : Change::keep;
    }
};

// Walks old list and churn together: calls old_line, new_line and command in
// the order a nodediff writer needs.
template <typename Visit>
void change(Churn& churn, Random& fresh, const std::string& line, Visit& visit) {
    switch (churn.next(line)) {
    case Change::keep: visit.copy(line); break;
    case Change::drop: visit.drop(line); break;
    case Change::replace:
        visit.drop(line);
        visit.add(line.substr(0, line.find(',', 1) + 1) + entry(fresh, "", 1).substr(3));
        break;
    case Change::insert_after:
        visit.copy(line);
        visit.add(entry(fresh, "", 900 + fresh.below(99)));
        break;
    }
}

template <typename Visit>
void walk(std::uint64_t seed, std::uint64_t size, Visit& visit, std::string& last_net) {
    Churn churn{Random{seed ^ 0x5EED}};
    Random fresh{seed ^ 0xF00D};
    old_body(
        seed, size, [&](const std::string& line) { change(churn, fresh, line, visit); }, last_net);
}

struct CrcPass {
    std::uint16_t old_crc = 0, new_crc = 0;
    void copy(const std::string& l) { old_crc = crc_of_line(old_crc, l), new_crc = crc_of_line(new_crc, l); }
    void drop(const std::string& l) { old_crc = crc_of_line(old_crc, l); }
    void add(const std::string& l) { new_crc = crc_of_line(new_crc, l); }
};

template <typename Output>
struct WritePass {
    Output& old_list;
    Output& diff;
    Output& new_list;
    char pending = 0;  // the command of the run being gathered
    std::uint64_t run = 0;
    std::vector<std::string> added;

    void flush() {
        if (pending == 'A') {
            diff.line("A" + std::to_string(run));
            for (const auto& l : added) diff.line(l);
            added.clear();
        } else if (pending) {
            // The published standard keeps every count within 32767.
            for (std::uint64_t left = run; left > 0;) {
                std::uint64_t n = left > 32767 ? 32767 : left;
                diff.line(std::string(1, pending) + std::to_string(n));
                left -= n;
            }
        }
        pending = 0;
        run = 0;
    }
    void command(char c) {
        if (pending != c) flush();
        pending = c;
        ++run;
    }
    void copy(const std::string& l) { command('C'), old_list.line(l), new_list.line(l); }
    void drop(const std::string& l) { command('D'), old_list.line(l); }
    void add(const std::string& l) { command('A'), added.push_back(l), new_list.line(l); }
};

// Lines gathered in memory, for a chain: each week's list is the next one's
// old list.
struct Lines {
    std::vector<std::string>* to = nullptr;  // none: the lines go nowhere
    void line(const std::string& text) {
        if (to) to->push_back(text);
    }
};

std::uint16_t crc_of_lines(const std::vector<std::string>& lines) {
    std::uint16_t crc = 0;
    for (const auto& line : lines) crc = crc_of_line(crc, line);
    return crc;
}

// The date of a day of 2025 or a year after it, 365 days each, as a header
// names it: "Saturday, March 8, 2025".
std::string date_of(int day, int year) {
    static const char* const weekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1 January 2025 was a Wednesday.
    const char* weekday = weekdays[(2 + (year - 2025) * 365 + day - 1) % 7];
    int month = 0, of_month = day;
    while (of_month > lengths[month]) of_month -= lengths[month++];
    return std::string(weekday) + ", " + months[month] + " " + std::to_string(of_month) + ", " + std::to_string(year);
}

std::string day_text(int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", day);
    return text;
}

std::string chain_header(int day, int year, std::uint16_t crc) {
    char field[8];
    std::snprintf(field, sizeof field, "%05u", crc);
    return ";A Synthetic Nodelist for " + date_of(day, year) + " -- Day number " + day_text(day) + " : " + field;
}

void write_lines(const std::string& path, const std::string& first, const std::vector<std::string>& lines,
                 bool end_byte) {
    Out out = open_out(path);
    out.line(first);
    for (const auto& line : lines) out.line(line);
    if (end_byte) out.put("\x1A");
    out.close();
}

void write_chain(const std::string& dir, std::uint64_t size, std::uint64_t seed, int steps, int days) {
    std::string last_net;
    std::vector<std::string> list;
    old_body(
        seed, size, [&](const std::string& line) { list.push_back(line); }, last_net);
    int day = 67, year = 2025;
    std::string header_line = chain_header(day, year, crc_of_lines(list));
    write_lines(dir + "/nodelist.067", header_line, list, true);
    for (int step = 1; step <= steps; ++step) {
        // A churn of the week's own, as each published week has.
        Churn churn{Random{(seed ^ 0x5EED) + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(step)}};
        Random fresh{(seed ^ 0xF00D) + 0xC2B2AE3D27D4EB4Full * static_cast<std::uint64_t>(step)};
        std::vector<std::string> diff_lines, next;
        Lines none, diff{&diff_lines}, new_list{&next};
        WritePass<Lines> writer{none, diff, new_list, 0, 0, {}};
        for (const auto& line : list) change(churn, fresh, line, writer);
        writer.flush();
        day += days;
        if (day > 365) day -= 365, ++year;
        const std::string next_header = chain_header(day, year, crc_of_lines(next));
        diff_lines.insert(diff_lines.begin(), {"D1", "A1", next_header});
        write_lines(dir + "/nodediff." + day_text(day), header_line, diff_lines, false);
        list = std::move(next);
        header_line = next_header;
    }
    write_lines(dir + "/expected." + day_text(day), header_line, list, true);
    std::printf("%s\n", last_net.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: nodelist_gen <directory> <bytes> [seed [steps [days]]]\n");
        return 1;
    }
    std::string dir = argv[1];
    std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (argc > 4) {
        const int steps = std::atoi(argv[4]), days = argc > 5 ? std::atoi(argv[5]) : 7;
        if (steps < 1 || days < 1 || days > 50) {
            std::fprintf(stderr, "nodelist_gen: steps from 1, days from 1 to 50\n");
            return 1;
        }
        write_chain(dir, size, seed, steps, days);
        return 0;
    }
    std::string last_net;

    CrcPass crcs;
    walk(seed, size, crcs, last_net);

    Out old_list = open_out(dir + "/nodelist.067"), diff = open_out(dir + "/nodediff.074"),
        new_list = open_out(dir + "/expected.074");
    std::string old_header = header("March 8, 2024", "067", crcs.old_crc);
    old_list.line(old_header);
    diff.line(old_header);
    diff.line("D1");
    diff.line("A1");
    std::string new_header = header("March 15, 2024", "074", crcs.new_crc);
    diff.line(new_header);
    new_list.line(new_header);
    WritePass<Out> writer{old_list, diff, new_list, 0, 0, {}};
    walk(seed, size, writer, last_net);
    writer.flush();
    old_list.put("\x1A");
    new_list.put("\x1A");
    old_list.close();
    diff.close();
    new_list.close();
    std::printf("%s\n", last_net.c_str());
    return 0;
}
