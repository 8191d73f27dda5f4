#include "korven/chain.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive/arc_archive.h"
#include "archive/zip_archive.h"
#include "common/frame/frame.h"
#include "common/names/dos_names.h"
#include "common/text/decimal.h"
#include "common/text/file_streams.h"

namespace korven {

namespace {

// The day of a name of the stem and three digits, 1 to 366; 0 otherwise.
int day_of_name(std::string_view name, std::string_view stem) {
    if (name.size() != stem.size() + 3 || !names::same_dos_name(name.substr(0, stem.size()), stem)) return 0;
    const auto day = text::whole_number(name.substr(stem.size()));
    return day && *day <= 366 ? static_cast<int>(*day) : 0;
}

// Hands out the bytes of a string, for the text reader.
class StringSource : public text::ByteSource {
public:
    explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
    long read(void* buffer, std::size_t size) override {
        std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The first line of a text, as the reader takes it from a file.
std::optional<ListStart> first_line_of(text::ByteSource& source) {
    text::TextReader reader(source, 4096);
    text::Line line;
    bool read = reader.read_line(line);
    if (reader.failed()) return std::nullopt;
    if (!read) return ListStart{};
    return ListStart{std::string(line.text), line.has_end};
}

// More than a first line can hold, with its line end and a CR before it.
constexpr std::size_t first_line_reach = text::line_capacity + 2;

// Thrown from the sink once the member's first line is in: nothing more of
// it is unpacked.
struct Enough {};

// What a compressed nodediff's archive holds: its nodediff member's day and
// first bytes, or why none was found.
struct ArchivedNodediff {
    int day = 0;
    std::string start;
    std::string why_not;
};

// The last part of a path or a stored member name: the bare name.
std::string_view bare_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A link among the files the search reads stops the search, and the run,
// as any input that is one does: nothing before it has changed.
void refuse_link(const std::string& path, const host::Status& failure) {
    if (failure.kind() != host::FailureKind::link) return;
    frame::fail(frame::not_read(std::string(bare_name(path))), {frame::path_and_reason(path, failure)});
}

ArchivedNodediff read_archived_nodediff(host::Host& fs, const std::string& path, char kind, std::string_view stem,
                                        std::string_view two_digits) {
    ArchivedNodediff found;
    auto file = fs.open_for_reading(path);
    if (!file) {
        refuse_link(path, file.status());
        found.why_not = "it cannot be read (" + frame::path_and_reason(path, file.status()) + ")";
        return found;
    }
    auto is_its_nodediff = [&](std::string_view stored) {
        const std::string_view name = bare_name(stored);
        int day = day_of_name(name, stem);
        return day != 0 && name.substr(name.size() - 2) == two_digits ? day : 0;
    };
    auto take = [&](const unsigned char* data, std::size_t n) {
        found.start.append(reinterpret_cast<const char*>(data),
                           std::min(n, first_line_reach - std::min(first_line_reach, found.start.size())));
        if (found.start.size() >= first_line_reach || std::memchr(data, '\n', n)) throw Enough{};
    };
    text::FileSource source(**file);
    try {
        if (kind == 'Z') {
            for (const archive::zip::Member& member : archive::zip::read_directory(**file)) {
                if (member.kind != archive::Kind::file || !(found.day = is_its_nodediff(member.name))) continue;
                archive::zip::unpack(**file, member, take);
                break;
            }
        } else {
            archive::arc::Archive archive(source);
            for (archive::arc::Member member; archive.next(member); archive.skip()) {
                if (!(found.day = is_its_nodediff(member.name))) continue;
                archive.unpack(member, take);
                break;
            }
        }
    } catch (const Enough&) {
    } catch (const archive::ReadFailed& failed) {
        // Not its form: the disk's. The ARC reader reads through the source, which keeps the reason.
        frame::fail(frame::not_read(std::string(bare_name(path))),
                    {frame::path_and_reason(path, failed.failure.ok() ? source.failure() : failed.failure)});
    } catch (const archive::Damaged& damaged) {
        found.day = 0;
        found.why_not = "it cannot be read (damaged: " + damaged.why + ")";
    }
    (*file)->close();  // read-only: nothing can be lost
    if (found.day == 0 && found.why_not.empty())
        found.why_not = "it holds no " + std::string(stem) + "NNN whose last two digits its name carries";
    return found;
}

bool same_line(const std::optional<ListStart>& a, const ListStart& b) {
    return a && a->text == b.text && a->has_end == b.has_end;
}

}  // namespace

int days_on(int from, int to) {
    if (to >= from) return to - from;
    return to + (from == 366 ? 366 : 365) - from;
}

std::optional<ListStart> first_line_of_file(host::Host& fs, const std::string& path) {
    const std::string name(bare_name(path));
    auto file = files::open_when_free(fs, path, name);
    // One that another program still holds once korven has waited is not
    // passed over: it may be the very step, still arriving.
    if (!file && file.status().kind() == host::FailureKind::held)
        frame::fail(frame::not_read(name),
                    frame::with_hint(fs, {frame::path_and_reason(path, file.status())}, file.status()));
    if (!file) {
        refuse_link(path, file.status());
        return std::nullopt;
    }
    text::FileSource source(**file);
    auto line = first_line_of(source);
    (*file)->close();  // read-only: nothing can be lost
    if (!line)
        frame::fail(frame::not_read(std::string(bare_name(path))), {frame::path_and_reason(path, source.failure())});
    return line;
}

std::vector<LaterNodediff> find_later_nodediffs(const files::WorkArea& area, int list_day,
                                                const std::optional<ListStart>& list_start) {
    host::Host& fs = area.file_system();
    const std::string& stem = area.diff_stem;
    std::vector<std::string> listed;
    names::find_files(fs, area.directory_prefix, stem + "*", [&](std::string_view name) { listed.emplace_back(name); });
    std::vector<LaterNodediff> later;
    for (const std::string& name : listed) {
        const std::string_view extension = std::string_view(name).substr(stem.size());
        if (extension.size() != 3 || !text::is_digit(extension[1]) || !text::is_digit(extension[2])) continue;
        LaterNodediff found;
        found.name = name;
        std::optional<ListStart> start;
        const std::string path = area.directory_prefix + found.name;
        if (text::is_digit(extension[0])) {
            found.day = day_of_name(name, stem);
            if (found.day == 0 || days_on(list_day, found.day) > farthest_later) continue;
            if (list_start && !(start = first_line_of_file(fs, path))) found.why_not = "it cannot be opened";
        } else if (std::string_view("ZzAa").find(extension[0]) != std::string_view::npos) {
            // The day is the member's: the archive's two digits fit a day of each century.
            const char kind = static_cast<char>(extension[0] & ~0x20);
            ArchivedNodediff archived = read_archived_nodediff(fs, path, kind, stem, extension.substr(1));
            found.day = archived.day;
            found.why_not = archived.why_not;
            if (found.day == 0) {
                // Where no member tells, the nearest day its digits fit.
                const auto digits = static_cast<int>(text::leading_digits(extension.substr(1)).value);
                int days = (digits - list_day % 100 + 100) % 100;
                if (days == 0 || days > farthest_step) continue;
                found.days = days;
            } else {
                StringSource source(archived.start);
                start = first_line_of(source);
            }
        } else {
            continue;
        }
        if (found.day != 0) found.days = days_on(list_day, found.day);
        if (found.days < 1 || found.days > farthest_later) continue;
        if (found.days > farthest_step)
            found.why_not = "it lies " + std::to_string(found.days) + " days on, more than the " +
                            std::to_string(farthest_step) + " a step may span";
        if (found.why_not.empty() && list_start) {
            found.chains = start && same_line(list_start, *start);
            if (!found.chains) found.why_not = "its first line is another list's";
        }
        later.push_back(std::move(found));
    }
    std::sort(later.begin(), later.end(), [](const LaterNodediff& a, const LaterNodediff& b) {
        return a.days != b.days ? a.days < b.days : names::dos_key(a.name) < names::dos_key(b.name);
    });
    return later;
}

std::optional<int> full_list_member_day(const files::WorkArea& area, const std::string& archive_path, char kind) {
    auto file = area.file_system().open_for_reading(archive_path);
    if (!file) return std::nullopt;
    std::vector<std::string> members;
    try {
        if (kind == 'Z') {
            for (const archive::zip::Member& member : archive::zip::read_directory(**file))
                if (member.kind != archive::Kind::directory) members.push_back(member.name);
        } else {
            text::FileSource source(**file);
            archive::arc::Archive archive(source);
            for (archive::arc::Member member; archive.next(member); archive.skip()) members.push_back(member.name);
        }
    } catch (const archive::Damaged&) {
        members.clear();
    }
    (*file)->close();  // read-only: nothing can be lost
    if (members.size() != 1) return std::nullopt;
    const std::string& member = members.front();
    const int day = day_of_name(member, area.list_stem);
    if (day == 0 ||
        !names::same_dos_name(member.substr(member.size() - 2), archive_path.substr(archive_path.size() - 2)))
        return std::nullopt;
    return day;
}

}  // namespace korven
