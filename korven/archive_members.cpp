#include "korven/archive_members.h"

#include <string_view>

#include "archive/arc_archive.h"
#include "archive/zip_archive.h"
#include "common/text/file_streams.h"
#include "common/frame/frame.h"
#include "platform/host.h"

namespace korven {

namespace {

namespace arc = archive::arc;
namespace zip = archive::zip;

void add_last_part(MemberNames& members, std::string_view stored, std::uint64_t size) {
    auto slash = stored.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos) return;
    members.names.emplace_back(last);
    members.sizes.push_back(size);
}

}  // namespace

MemberNames archive_member_names(host::Host& fs, const std::string& archive_path, char kind) {
    MemberNames members;
    auto not_read = [&](const host::Status& failure) {
        members.whole = false;
        members.read_failure = frame::path_and_reason(archive_path, failure);
        members.read_status = failure;
        return members;
    };
    auto file = fs.open_for_reading(archive_path);
    if (!file) return not_read(file.status());
    auto stamp = (*file)->stamp();
    if (!stamp) return not_read(stamp.status());
    members.stamp = *stamp;
    text::FileSource source(**file);
    try {
        if (kind == 'Z') {
            for (const zip::Member& member : zip::read_directory(**file))
                if (member.kind != archive::Kind::directory) add_last_part(members, member.name, member.size);
        } else {
            arc::Archive archive(source);
            for (arc::Member member; archive.next(member); archive.skip())
                add_last_part(members, member.name, member.size);
        }
    } catch (const archive::ReadFailed& failed) {
        members.whole = false;
        // The ARC reader reads through the source, which keeps the reason.
        members.read_status = failed.failure.ok() ? source.failure() : failed.failure;
        members.read_failure = frame::path_and_reason(archive_path, members.read_status);
    } catch (const archive::Damaged& damaged) {
        members.whole = false;
        members.damage = damaged.why;
    }
    return members;
}

}  // namespace korven
