// pkunpak for hosts that have none: extracts every member of an ARC archive
// into the target directory, overwriting files of the same name.
#include <string>

#include "common/file_streams.h"
#include "common/frame.h"
#include "common/unpacker.h"
#include "common/arc_archive.h"

namespace {

int pkunpak_main(int argc, char** argv) {
    auto args = unpack::parse_arguments(argc, argv, "pkunpak", "-r");
    auto file = host::open_for_reading(args.archive);
    if (!file) frame::fail("\n" + frame::shown(args.archive) + ": not opened\n", frame::reason_details(args.archive));
    frame::FileSource source(*file);
    arc::Archive archive(source);
    bool refused = false;
    unpack::TargetNames names(args.target_prefix);
    try {
        arc::Member member;
        while (archive.next(member)) {
            bool is_directory;
            auto name = unpack::member_file_name(member.name, is_directory);
            if (!name) {
                frame::say("\n" + frame::shown(member.name) + ": refused, its name leads out of the target directory");
                refused = true;
                archive.skip();
                continue;
            }
            if (unpack::reserved_on_windows(*name)) {
                frame::say("\n" + frame::shown(member.name) + ": refused, a name Windows does not allow for a file");
                refused = true;
                archive.skip();
                continue;
            }
            unpack::MemberFile out(args.target_prefix, *name);
            bool written = true;
            archive.unpack(member, [&](const unsigned char* data, std::size_t size) {
                written = written && out.write(data, size);
            });
            if (!written || !out.commit(names)) frame::fail("\n" + *name + ": not written\n", out.why_not_written());
            frame::say("\n  extracted " + *name);
        }
    } catch (const arc::ReadFailed& failed) {
        frame::fail("\n" + frame::shown(args.archive) + ": damaged archive (" + failed.why + ")\n",
                    frame::reason_details(args.archive));
    } catch (const arc::Damaged& damaged) {
        frame::fail("\n" + frame::shown(args.archive) + ": damaged archive (" + damaged.why + ")\n");
    }
    if (refused) frame::fail("\n");
    frame::say("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return frame::run_program(pkunpak_main, argc, argv); }
