/*
 * Runs an unpacker from its command line to its last member, whatever the archive format behind
 * Members. parse_arguments and open_archive settle where to read and write; extract_every_member
 * then asks for one member after another, reduces its stored name to a bare file name, and skips
 * or extracts it. Extraction writes through a MemberFile under a temporary name and commits after
 * Members::unpack has returned, which is when size and CRC have been checked. One TargetNames,
 * kept across the run, tracks the names in the directory. Code after frame::fail counts on it not
 * returning.
 */
#include "archive/unpacker.h"

#include <algorithm>

#include "common/frame/frame.h"
#include "common/files/work_area.h"
#include "common/names/dos_names.h"
#include "common/text/decimal.h"

namespace unpack {

using frame::fail;

Arguments parse_arguments(host::Host& fs, int argc, char** argv, std::string_view program,
                          std::string_view switch_text) {
    if (argc < 3 || argc > 4 || std::string_view(argv[1]) != switch_text)
        fail("\nusage: " + std::string(program) + " " + std::string(switch_text) + " <archive> [<directory>]\n");
    Arguments a;
    a.fs = &fs;
    a.archive = argv[2];
    if (argc == 4) a.target_prefix = frame::directory_prefix_of(argv[3], host::directory_separator());
    const std::string target = argc == 4 ? argv[3] : ".";
    auto directory = fs.is_directory(a.target_prefix);
    // No value means the query itself failed; a value of false means the path is no directory.
    if (!directory)
        fail("\n" + frame::shown(target) + ": not opened\n", frame::reason_details(fs, target, directory.status()));
    if (!*directory) fail("\n" + frame::shown(target) + ": no such directory\n");
    // What unpackers killed before they put a member in place left there.
    files::remove_abandoned(fs, a.target_prefix, files::member_temporary_name);
    return a;
}

host::FilePtr open_archive(const Arguments& args) {
    auto file = args.fs->open_for_reading(args.archive);
    if (!file)
        fail("\n" + frame::shown(args.archive) + ": not opened\n",
             frame::reason_details(*args.fs, args.archive, file.status()));
    return std::move(*file);
}

std::optional<std::string> member_file_name(std::string_view stored, bool& is_directory) {
    is_directory = false;
    if (stored.empty() || stored[0] == '/' || stored[0] == '\\') return std::nullopt;
    if (stored.size() >= 2 && stored[1] == ':') return std::nullopt;  // a DOS drive
    // A C path would end at the NUL, so the file would get another name than the one checked.
    if (stored.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = stored, last;
    while (true) {
        // min turns npos into the length, which marks the last part. From a/b\c.txt the parts are
        // a, b and c.txt, and each is held against ".." before the last one is kept.
        std::size_t end = std::min(rest.find_first_of("/\\"), rest.size());
        std::string_view part = rest.substr(0, end);
        if (part == "..") return std::nullopt;
        last = part;
        if (end == rest.size()) break;
        rest.remove_prefix(end + 1);
    }
    // Names such as dir/ and dir/. end here; is_directory tells the caller that this is not a
    // refused name.
    if (last.empty() || last == ".") {
        is_directory = true;
        return std::nullopt;
    }
    return std::string(last);
}

bool reserved_on_windows(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
    // unsigned char matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return true;
    // Cut at the first dot, not the last: nul.tar.gz has the stem nul.
    std::string stem = names::dos_key(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();  // "CON .txt" is CON as well
    if (stem == "CON" || stem == "NUL" || stem == "AUX" || stem == "PRN" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    // COM0 and LPT0 too, and the superscript digits Windows also takes for ports.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0))
        return text::is_digit(stem[3]);
    // The superscripts 1, 2 and 3 take two bytes each in UTF-8, hence a length of 5.
    if (stem.size() == 5 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0))
        return stem.compare(3, 2, "\xC2\xB9") == 0 || stem.compare(3, 2, "\xC2\xB2") == 0 ||
               stem.compare(3, 2, "\xC2\xB3") == 0;
    return false;
}

// A hidden name of this run's own for every member: two unpackers into one
// directory never write one file, and no nodelist lookup ever takes it.
MemberFile::MemberFile(host::Host& fs, const std::string& target_prefix, const std::string& name)
    : fs_(fs),
      target_prefix_(target_prefix),
      name_(name),
      pending_(fs, target_prefix, std::string(files::member_temporary_name), files::PendingFile::Naming::unique) {
    if (host::Status opened = pending_.open(); !opened)
        fail("\n" + frame::shown(name) + ": not written\n",
             frame::with_hint(fs_, {pending_.why_not_open(opened)}, opened));
}

bool MemberFile::write(const void* data, std::size_t size) {
    host::Status written = pending_.file().write_all(data, size);
    return written || failed(pending_.path(), written);
}

TargetNames::TargetNames(host::FileSystem& fs, const std::string& target_prefix) {
    listed_ = fs.list_directory(target_prefix, [&](std::string_view entry, bool) {
                    by_dos_name_[names::dos_key(entry)].emplace_back(entry);
                }).ok();
}

bool TargetNames::may_hold_other_case(const std::string& name) const {
    // Without a full listing the answer is yes, which costs a look at the directory but misses no
    // file.
    if (!listed_) return true;
    auto it = by_dos_name_.find(names::dos_key(name));
    return it != by_dos_name_.end() &&
           std::any_of(it->second.begin(), it->second.end(), [&](const auto& entry) { return entry != name; });
}

void TargetNames::written(const std::string& name) { by_dos_name_[names::dos_key(name)] = {name}; }

bool MemberFile::commit(TargetNames& names) {
    if (host::Status finished = pending_.finish(); !finished) return failed(pending_.path(), finished);
    // Other spellings are removed after this step, so if it fails they are still there.
    if (host::Status placed = pending_.put_in_place(name_); !placed) return failed(target_prefix_ + name_, placed);
    // As DOS overwrites the one file of that name, whatever its case.
    std::string not_removed;
    if (names.may_hold_other_case(name_))
        if (host::Status removed = files::remove_other_cases(fs_, target_prefix_, name_, not_removed); !removed)
            return failed(target_prefix_ + not_removed, removed);
    // Replaces the whole list for this key, which is right only once the other spellings are gone.
    names.written(name_);
    return true;
}

bool MemberFile::failed(const std::string& path, const host::Status& failure) {
    // The first failure is kept; a later one would hide the cause.
    if (why_not_written_.empty()) why_not_written_ = frame::reason_details(fs_, path, failure);
    return false;
}

namespace {

void extract_member(Members& members, const std::string& name, const Arguments& args, TargetNames& names) {
    MemberFile out(*args.fs, args.target_prefix, name);
    bool written = true;
    // The sink cannot stop the unpacking, so after a failed write the remaining pieces are dropped
    // while the archive is still checked to the member's end.
    members.unpack([&](const unsigned char* data, std::size_t size) { written = written && out.write(data, size); });
    // A member's name is shown as korven shows names from outside: its C1
    // controls in UTF-8 too, which the console passes as text.
    if (!written || !out.commit(names)) fail("\n" + frame::shown(name) + ": not written\n", out.why_not_written());
    frame::say(*args.fs, "\n  extracted " + frame::shown(name));
}

// Why a member is not extracted, or nothing.
const char* refusal(const std::optional<std::string>& name, archive::Kind kind) {
    // Comes first because the last test dereferences name.
    if (!name) return "its name leads out of the target directory";
    if (kind != archive::Kind::file) return "not a plain file";
    if (reserved_on_windows(*name)) return "a name Windows does not allow for a file";
    return nullptr;
}

}  // namespace

int extract_every_member(const Arguments& args, Members& members) {
    bool refused = false;
    TargetNames names(*args.fs, args.target_prefix);
    try {
        std::string stored;
        archive::Kind kind;
        while (members.next(stored, kind)) {
            bool is_directory;
            auto name = member_file_name(stored, is_directory);
            // Both the name and the kind must say directory; then the entry is passed over without
            // a message.
            if (is_directory && kind == archive::Kind::directory) {
                members.skip();
            } else if (const char* why = refusal(name, kind)) {
                frame::say(*args.fs, "\n" + frame::shown(stored) + ": refused, " + why);
                refused = true;
                // In an ARC archive, data not passed over here would be read as the next header.
                members.skip();
            } else {
                extract_member(members, *name, args, names);
            }
        }
    } catch (const archive::ReadFailed& failed) {
        // ReadFailed derives from Damaged, so its handler must stand first, or the reason in
        // failure would be lost.
        fail("\n" + frame::shown(args.archive) + ": damaged archive (" + failed.why + ")\n",
             frame::reason_details(*args.fs, args.archive, failed.failure));
    } catch (const archive::Damaged& damaged) {
        fail("\n" + frame::shown(args.archive) + ": damaged archive (" + damaged.why + ")\n");
    }
    // The other members have been extracted by now; a refused one still makes the run fail.
    if (refused) fail("\n");
    frame::say(*args.fs, "\n");
    return 0;
}

}  // namespace unpack
