/*
 * Lists the bare names and unpacked sizes of an archive's members. Both formats pass through one
 * filter; a failed open, stamp or read returns a status, while damage still returns a usable
 * result.
 */
#include "korven/archive_members.h"

#include <string_view>

#include "archive/arc_archive.h"
#include "archive/zip_archive.h"
#include "common/text/file_streams.h"
#include "platform/host.h"

namespace korven {

namespace {

namespace arc = archive::arc;
namespace zip = archive::zip;

void add_last_part(MemberNames& members, std::string_view stored, std::uint64_t size) {
    auto slash = stored.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    // A stored "docs/" leaves an empty last part and is dropped, while "a\b/c.txt" gives "c.txt".
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos) return;
    // Both lists grow only here, past the filter, so one index serves both; duplicates stay.
    members.names.emplace_back(last);
    members.sizes.push_back(size);
}

}  // namespace

host::Result<MemberNames> archive_member_names(host::Host& fs, const std::string& archive_path, char kind) {
    MemberNames members;
    auto file = fs.open_for_reading(archive_path);
    if (!file) return file.status();
    auto stamp = (*file)->stamp();
    if (!stamp) return stamp.status();
    members.stamp = *stamp;
    text::FileSource source(**file);
    try {
        // Every kind but 'Z' is read as ARC, a lower-case 'z' too.
        if (kind == 'Z') {
            for (const zip::Member& member : zip::read_directory(**file))
                if (member.kind != archive::Kind::directory) add_last_part(members, member.name, member.size);
        } else {
            arc::Archive archive(source);
            for (arc::Member member; archive.next(member); archive.skip())
                add_last_part(members, member.name, member.size);
        }
    } catch (const archive::ReadFailed& failed) {
        // The ARC reader reads through the source, which keeps the reason.
        return failed.failure.ok() ? source.failure() : failed.failure;
    } catch (const archive::Damaged& damaged) {
        // Names added before the throw stay: an ARC that fails after two members returns those
        // two, so callers must check whole.
        members.whole = false;
        members.damage = damaged.why;
    }
    return members;
}

}  // namespace korven
