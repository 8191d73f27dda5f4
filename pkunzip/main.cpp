// pkunzip for hosts that have none: extracts every member of a ZIP archive
// into the target directory, overwriting files of the same name. Stored
// directories are not made; every file lands in the target directory itself.
#include <string>

#include "common/frame.h"
#include "common/unpacker.h"
#include "common/zip_archive.h"

namespace {

void extract_member(host::File& archive, const zip::Member& member, const std::string& name,
                    const unpack::Arguments& args, unpack::TargetNames& names) {
    unpack::MemberFile out(args.target_prefix, name);
    bool written = true;
    zip::unpack(archive, member,
                [&](const unsigned char* data, std::size_t size) { written = written && out.write(data, size); });
    if (!written || !out.commit(names)) frame::fail("\n" + name + ": not written\n", out.why_not_written());
    frame::say("\n  extracted " + name);
}

int pkunzip_main(int argc, char** argv) {
    auto args = unpack::parse_arguments(argc, argv, "pkunzip", "-o");
    auto archive = host::open_for_reading(args.archive);
    if (!archive)
        frame::fail("\n" + frame::shown(args.archive) + ": not opened\n", frame::reason_details(args.archive));
    bool refused = false;
    unpack::TargetNames names(args.target_prefix);
    try {
        for (const zip::Member& member : zip::read_directory(*archive)) {
            bool is_directory;
            auto name = unpack::member_file_name(member.name, is_directory);
            if (is_directory && member.kind == zip::Kind::directory) continue;
            if (!name) {
                frame::say("\n" + frame::shown(member.name) + ": refused, its name leads out of the target directory");
                refused = true;
            } else if (member.kind != zip::Kind::file) {
                frame::say("\n" + frame::shown(member.name) + ": refused, not a plain file");
                refused = true;
            } else if (unpack::reserved_on_windows(*name)) {
                frame::say("\n" + frame::shown(member.name) + ": refused, a name Windows does not allow for a file");
                refused = true;
            } else {
                extract_member(*archive, member, *name, args, names);
            }
        }
    } catch (const zip::ReadFailed& failed) {
        frame::fail("\n" + frame::shown(args.archive) + ": damaged archive (" + failed.why + ")\n",
                    frame::reason_details(args.archive));
    } catch (const zip::Damaged& damaged) {
        frame::fail("\n" + frame::shown(args.archive) + ": damaged archive (" + damaged.why + ")\n");
    }
    if (refused) frame::fail("\n");
    frame::say("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return frame::run_program(pkunzip_main, argc, argv); }
