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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "teblon/crc.h"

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
    crc = teblon::crc16(crc, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    return teblon::crc16(crc, reinterpret_cast<const unsigned char*>("\r\n"), 2);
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
void walk(std::uint64_t seed, std::uint64_t size, Visit& visit, std::string& last_net) {
    Churn churn{Random{seed ^ 0x5EED}};
    Random fresh{seed ^ 0xF00D};
    old_body(
        seed, size,
        [&](const std::string& line) {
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
        },
        last_net);
}

struct CrcPass {
    std::uint16_t old_crc = 0, new_crc = 0;
    void copy(const std::string& l) { old_crc = crc_of_line(old_crc, l), new_crc = crc_of_line(new_crc, l); }
    void drop(const std::string& l) { old_crc = crc_of_line(old_crc, l); }
    void add(const std::string& l) { new_crc = crc_of_line(new_crc, l); }
};

struct WritePass {
    Out& old_list;
    Out& diff;
    Out& new_list;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: nodelist_gen <directory> <bytes> [seed]\n");
        return 1;
    }
    std::string dir = argv[1];
    std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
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
    WritePass writer{old_list, diff, new_list, 0, 0, {}};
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
