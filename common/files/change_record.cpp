/*
 * Reads the text record of a run back into a Record and decides how far to believe it. load_record
 * finds and opens the file, reads it up to a size limit and hands the text to parse_record, which
 * checks the version and the closing hash and passes the lines between to parse_record_lines. That
 * function fills the Record, then compares its entries with one another. Damage carries the reason
 * for a refusal back as text. record_vouched_for asks a separate question of a parsed record:
 * whether its writer also owns the directory or the nodelists it names.
 */
#include "common/files/change_record.h"

#include <algorithm>

#include "common/names/dos_names.h"
#include "common/frame/frame.h"
#include "common/text/decimal.h"
#include "platform/host.h"

namespace files {

namespace {

// An aside line's value, "<hidden> <own>": DOS names hold no blank.
std::optional<std::pair<std::string, std::string>> parse_aside(const std::string& value) {
    // Splits at the first blank; a further one stays in the own name, where the caller's 8.3 check
    // meets it.
    auto space = value.find(' ');
    if (space == std::string::npos) return std::nullopt;
    return std::pair{value.substr(0, space), value.substr(space + 1)};
}

// The day number's value: its leading digits.
int day_of(std::string_view nodelist_name) {
    // Without a dot, find gives npos and npos + 1 wraps to 0, so the digits are then read from the
    // start of the name.
    return static_cast<int>(text::leading_digits(nodelist_name.substr(nodelist_name.find('.') + 1)).value);
}

// What makes a record damaged, by the line that shows it.
class Damage {
public:
    // The string may be null, for a caller that does not want the reason. Both methods return
    // nullopt, so a parser can report and fail in one return statement.
    explicit Damage(std::string* why) : why_(why) {}
    std::nullopt_t at(std::size_t line, const std::string& what) const {
        if (why_) *why_ = "line " + std::to_string(line) + ": " + what;
        return std::nullopt;
    }
    std::nullopt_t overall(const std::string& what) const {
        if (why_) *why_ = what;
        return std::nullopt;
    }

private:
    std::string* why_;
};

std::string quoted(std::string_view name) { return "\"" + frame::shown(name) + "\""; }

// Whether the name is the stem's of a day: its day number (a digit first,
// as the lookup takes it) or a compressed file's .ZNN or .ANN, the only
// files of that stem a run uses up. nodelist.bak and the like are not.
bool is_day_name(std::string_view name, std::string_view stem) {
    // The name must be longer than the stem, so extension[0] exists below. With the stem
    // "nodelist.", "nodelist.Z12" leaves "Z12", which passes, and "nodelist.bak" leaves "bak",
    // which does not.
    if (name.size() <= stem.size() || !names::same_dos_name(name.substr(0, stem.size()), stem)) return false;
    std::string_view extension = name.substr(stem.size());
    if (text::is_digit(extension[0])) return true;
    return extension.size() == 3 && std::string_view("ZzAa").find(extension[0]) != std::string_view::npos &&
           text::is_digit(extension[1]) && text::is_digit(extension[2]);
}

bool answers_to_any(std::string_view name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const auto& n) { return names::same_dos_name(n, name); });
}

}  // namespace

// Day numbers start again each year, so the distance is taken round a circle of 366 days and up to
// half of it counts as later. Day 5 against day 360 gives (5 - 360 + 366) % 366 = 11, newer; day
// 360 against day 5 gives 355, not newer; the same day gives 0, not newer. Adding 366 keeps the
// sum from going negative for days up to 366.
bool newer_list(std::string_view name, std::string_view than) {
    int later = (day_of(name) - day_of(than) + 366) % 366;
    return later >= 1 && later <= 182;
}

bool is_nodelist_name(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() || !names::same_dos_name(name.substr(0, stem.size()), stem)) return false;
    return text::is_digit(name[stem.size()]);
}

// The hash so far comes in as an argument, so data can be hashed in pieces by passing each result
// on. The multiplication wraps modulo 2^64, as the algorithm intends.
std::uint64_t fnv1a(std::uint64_t hash, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3u;
    return hash;
}

std::uint64_t record_check(std::string_view text) {
    return fnv1a(fnv1a_start, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

namespace {

// The lines of a record after its version line and before its check, or
// all of an older korven's, the first numbered first_number.
std::optional<Record> parse_record_lines(std::string_view text, const WorkArea& area, const Damage& damage,
                                         std::size_t first_number);

}  // namespace

std::optional<Record> parse_record(std::string_view text, const WorkArea& area, std::string* why) {
    const Damage damage(why);
    // A text with no version line is taken as the older form: it has no check to compare, and its
    // lines are numbered from 1.
    if (!text.starts_with("version ")) return parse_record_lines(text, area, damage, 1);
    if (!text.starts_with(record_version_line)) {
        const std::string_view line = text.substr(0, text.find('\n'));
        return damage.at(1, quoted(line) + " is no form of record this korven reads");
    }
    // The check is the last line; cut short before it, a record has none.
    const std::size_t body_end = text.size() < 2 ? 0 : text.rfind('\n', text.size() - 2) + 1;
    // The search for body_end starts before the final LF and so finds the one that ends the line
    // before the last. In "a\ncheck 5\n", ten characters, it starts at 8, finds the LF at 1 and
    // gives 2. If there is no earlier LF, npos + 1 gives 0.
    const std::string_view check_line = text.substr(body_end);
    const std::string expected = "check " + std::to_string(record_check(text.substr(0, body_end))) + "\n";
    // This comes before the comparison so that a cut record is told apart from an altered one. A
    // body that ends no later than the version line is refused too, which keeps the subtraction
    // below from wrapping.
    if (!text.ends_with('\n') || !check_line.starts_with("check ") || body_end <= record_version_line.size())
        return damage.overall("it ends without its check: the record is cut short");
    // The whole line is compared as text, so the number must be written exactly as to_string
    // writes it. The hash covers the version line as well.
    if (check_line != expected)
        return damage.overall("its check does not match what it holds: it was changed after korven wrote it");
    const std::string_view lines = text.substr(record_version_line.size(), body_end - record_version_line.size());
    return parse_record_lines(lines, area, damage, 2);
}

namespace {

// Works in two passes. The loop checks what a line shows by itself; the rules that tie lines
// together wait until the text is used up, because the lines after the first may come in any
// order. Line numbers of "added" and "used" entries are kept in vectors parallel to the record's,
// so the later checks can still name the line.
std::optional<Record> parse_record_lines(std::string_view text, const WorkArea& area, const Damage& damage,
                                         std::size_t first_number) {
    auto is_list = [&](std::string_view name) { return is_nodelist_name(name, area.list_stem); };
    Record record;
    bool first = true, older_form = false;
    std::size_t number = first_number - 1;
    std::vector<std::size_t> added_lines, used_lines;
    while (!text.empty()) {
        ++number;
        auto end = text.find('\n');
        if (end == std::string_view::npos) return damage.at(number, "it has no line end: the record is cut short");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        auto blank = line.find(' ');
        // With no blank, the key is the whole line and the value is empty.
        std::string_view key = line.substr(0, blank);
        std::string value(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
        auto no_dos_name = [&](const std::string& name) {
            return damage.at(number, quoted(name) + " is no DOS file name (8.3, no path)");
        };
        if (first) {
            // The whole line is compared, not the key, so "undo" followed by anything else is
            // refused.
            if (line != "undo" && line != "commit")
                return damage.at(number, "a record begins with \"undo\" or \"commit\"");
            record.committed = key == "commit";
            first = false;
        } else if (line == "unpacking") {
            if (record.committed) return damage.at(number, "a committed run unpacks nothing");
            record.unpacking = true;
        } else if (key == "member" || key == "added") {
            if (!names::is_dos_8_3_name(value)) return no_dos_name(value);
            // A nodelist member is the one full list a run brings in.
            if (key == "member" && is_list(value) && std::any_of(record.members.begin(), record.members.end(), is_list))
                return damage.at(number, quoted(value) + " is a second nodelist among the members");
            (key == "member" ? record.members : record.added).push_back(value);
            if (key == "added") added_lines.push_back(number);
        } else if (key == "before") {
            // An older korven's: the names set aside tell what the unpacker added.
            if (!names::is_dos_8_3_name(value)) return no_dos_name(value);
            older_form = true;
        } else if (key == "aside") {
            auto aside = parse_aside(value);
            if (!aside || !names::is_dos_8_3_name(aside->second)) return no_dos_name(aside ? aside->second : value);
            if (aside->first != std::string(aside_prefix) + aside->second)
                return damage.at(number, quoted(aside->first) + " is not the name korven sets " +
                                             quoted(aside->second) + " aside under");
            record.set_aside.push_back(*aside);
        } else if (key == "new") {
            if (!record.committed || !record.new_nodelist.empty())
                return damage.at(number, "only a committed record names its new list, once");
            auto size_at = value.find(' ');
            std::string name = value.substr(0, size_at);
            std::string size = size_at == std::string::npos ? "" : value.substr(size_at + 1);
            // Nineteen digits stay below 2^64. The archive's numbers below may have twenty, since
            // a 64-bit hash can need them: 2^64 - 1 has twenty digits.
            const auto new_size = size.size() <= 19 ? text::whole_number(size) : std::nullopt;
            if (!names::is_dos_8_3_name(name) || !is_list(name) || !new_size)
                return damage.at(number, quoted(value) + " is no nodelist's name and size");
            record.new_nodelist = name;
            record.new_size = *new_size;
        } else if (key == "used") {
            // Stored unchecked for now: whether the name is a hidden one depends on "aside" lines,
            // which may still follow.
            record.used.push_back(value);
            used_lines.push_back(number);
        } else if (key == "archive") {
            // Its name, then its size and hash, in decimal.
            std::vector<std::string> words;
            // Splits at every blank, so doubled or trailing blanks give empty words and the count
            // is no longer three. "A.ZIP 10 7" gives words starting at 0, 6 and 9; then at becomes
            // 11, past the size of 10, and the loop ends.
            for (std::size_t at = 0; at <= value.size();) {
                const auto next = std::min(value.find(' ', at), value.size());
                words.push_back(value.substr(at, next - at));
                at = next + 1;
            }
            auto number_of = [&](std::size_t at) {
                return words.size() == 3 && words[at].size() <= 20 ? text::whole_number(words[at]) : std::nullopt;
            };
            const auto size = number_of(1), hash = number_of(2);
            // words[0] is reached only when size and hash were both read, which number_of allows
            // only for three words.
            if (!record.archive.empty() || !size || !hash || !names::is_dos_8_3_name(words[0]))
                return damage.at(number, quoted(value) + " is no archive's name, size and hash, once");
            record.archive = words[0];
            record.archive_size = *size;
            record.archive_hash = *hash;
        } else {
            return damage.at(number, quoted(line) + " is no line of a record");
        }
    }
    if (first) return damage.overall("it is empty");
    // Each file the unpacker added answers to a member's name, or in the
    // older form to a name set aside.
    std::vector<std::string> own_names;
    for (const auto& [hidden, own] : record.set_aside) own_names.push_back(own);
    // Checked after the loop because a "member", "before" or "aside" line may come after the
    // "added" line that depends on it.
    for (std::size_t i = 0; i < record.added.size(); ++i)
        if (!answers_to_any(record.added[i], record.members) &&
            !(older_form && answers_to_any(record.added[i], own_names)))
            return damage.at(added_lines[i], quoted(record.added[i]) + " is no member the record lists");
    if (record.committed && record.new_nodelist.empty()) return damage.overall("a committed record names its new list");
    bool any_list = false;
    for (std::size_t i = 0; i < record.used.size(); ++i) {
        const std::string& name = record.used[i];
        // A hidden name was already checked against its own name on its "aside" line, so the name
        // rules below pass over it.
        bool hidden = std::any_of(record.set_aside.begin(), record.set_aside.end(),
                                  [&](const auto& aside) { return aside.first == name; });
        if (!hidden && !names::is_dos_8_3_name(name))
            return damage.at(used_lines[i], quoted(name) + " is no DOS file name (8.3, no path)");
        // A run uses up its nodelist, its nodediff and the nodediff's archive.
        if (!hidden && !is_day_name(name, area.list_stem) && !is_day_name(name, area.diff_stem))
            return damage.at(used_lines[i], quoted(name) +
                                                " is no nodelist or nodediff of a day (NNN, or compressed ZNN or "
                                                "ANN), which korven alone uses up");
        // From here on only nodelists used under their own names in a committed record matter.
        // With the new list nodelist.005, a used nodelist.361 passes (10 days on), while
        // nodelist.005 or nodelist.012 is refused.
        if (hidden || !is_list(name) || !record.committed) continue;
        if (!newer_list(record.new_nodelist, name))
            return damage.at(used_lines[i], "the new list " + record.new_nodelist + " is not newer than " + name);
        any_list = true;
    }
    if (record.committed && !any_list) return damage.overall("a committed record names the nodelist it used");
    return record;
}

}  // namespace

// A missing record is no failure: it gives a default LoadedRecord. An error status is returned
// only when the directory cannot be listed; trouble with the record itself comes back as a
// LoadedRecord whose Found value and text say what is wrong. The link count and the owner are
// asked of the open file, so they belong to the same file whose bytes are read.
host::Result<LoadedRecord> load_record(const WorkArea& area, bool own_only) {
    const std::string& dir_prefix = area.directory_prefix;
    const std::string path = dir_prefix + std::string(record_name);
    host::Host& fs = area.file_system();
    // The listing decides whether a record is there, so one that exists but cannot be opened is
    // reported as unreadable and not as absent.
    const host::Result<bool> lies_there = has_entry(fs, dir_prefix, record_name);
    if (!lies_there) return lies_there.status();
    if (!*lies_there) return LoadedRecord{};
    auto failed = [&](Found found, const std::string& what) { return LoadedRecord{found, {}, what, {}}; };
    auto unreadable = [&](const host::Status& reason) {
        return LoadedRecord{Found::unreadable, {}, frame::path_and_reason(path, reason), reason};
    };
    auto file = fs.open_for_reading(path);
    // A link, a directory or a FIFO gives the reason why not.
    if (!file) return unreadable(file.status());
    // A record korven wrote has one name: one of more is a file of any
    // content that someone gave that name too, not a record of a run.
    auto stamp = (*file)->stamp();
    if (!stamp) return unreadable(stamp.status());
    if (stamp->names > 1)
        return failed(Found::damaged, "it has " + std::to_string(stamp->names) +
                                          " names (hard links), and a record of korven's has its own alone");
    if (own_only) {
        auto own = (*file)->owned_by_this_user();
        if (!own) return unreadable(own.status());
        if (!*own) return failed(Found::foreign, frame::shown_path(path) + ": another user's file");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = (*file)->read(buffer, sizeof buffer);
        if (!n) return unreadable(n.status());
        if (*n == 0) break;
        text.append(buffer, *n);
        // Tested after each piece, so a huge file is given up once the text passes the limit, by
        // at most one buffer's length.
        if (text.size() > largest_record)
            return failed(Found::damaged,
                          "larger than " + std::to_string(largest_record) + " bytes, which no record of korven's is");
    }
    std::string what;
    auto parsed = parse_record(text, area, &what);
    if (!parsed) return failed(Found::damaged, what);
    return LoadedRecord{Found::record, std::move(*parsed), {}, {}};
}

// The writer is whoever owns the record file. Owning the directory too is enough; otherwise the
// entries found under the nodelist names in the record must have that same owner. An owner that
// cannot be found out counts against the record, while a directory that cannot be indexed is
// returned as an error.
host::Result<bool> record_vouched_for(const WorkArea& area, const Record& record) {
    host::Host& fs = area.file_system();
    auto writer = fs.owner_of(area.directory_prefix + std::string(record_name));
    if (!writer) return false;
    // If the directory's owner cannot be read, this falls through to the lists instead of deciding
    // anything.
    if (auto directory = fs.owner_of(area.directory_prefix); directory && *directory == *writer) return true;
    // The nodediffs and archives it names change no lookup, and are often
    // the mailer's.
    std::vector<std::string> lists;
    for (const auto& name : record.used)
        if (is_nodelist_name(name, area.list_stem)) lists.push_back(name);
    if (!record.new_nodelist.empty()) lists.push_back(record.new_nodelist);
    for (const auto& name : record.members)
        if (is_nodelist_name(name, area.list_stem)) lists.push_back(name);
    const host::Result<names::DirectoryIndex> index = names::DirectoryIndex::of(fs, area.directory_prefix);
    if (!index) return index.status();
    // One list name can match several entries, as DOS names are compared more loosely than the
    // directory spells them; a single entry of another owner is enough to refuse.
    for (const auto& list : lists)
        for (const auto& entry : index->named(list)) {
            auto owner = fs.owner_of(area.directory_prefix + entry.name);
            if (!owner || !(*owner == *writer)) return false;
        }
    return true;
}

// Compares the exact spelling, unlike the DOS name lookups above. The callback keeps an earlier
// hit while the listing runs on, and a failed listing returns its status even if the name had
// already turned up.
host::Result<bool> has_entry(host::FileSystem& fs, const std::string& dir_prefix, std::string_view name) {
    bool found = false;
    if (host::Status listed =
            fs.list_directory(dir_prefix, [&](std::string_view entry, bool) { found = found || entry == name; });
        !listed)
        return listed;
    return found;
}

}  // namespace files
