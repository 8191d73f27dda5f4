// pkunzip for hosts that have none: extracts every member of a ZIP archive
// into the target directory, overwriting files of the same name. Stored
// directories are not made; every file lands in the target directory itself.
#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include "common/unpacker.h"

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::string reason(archive* a) {
    const char* why = archive_error_string(a);
    std::string text = why ? why : "unreadable";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

[[noreturn]] void damaged(const unpack::Arguments& args, archive* a) {
    unpack::fail("\n" + args.archive + ": damaged archive (" + reason(a) + ")\n");
}

void extract_member(const unpack::Arguments& args, archive* a, const std::string& name) {
    unpack::MemberFile file(args.target_prefix, name);
    char buffer[64 * 1024];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0) damaged(args, a);
        if (n == 0) break;
        if (!file.write(buffer, static_cast<std::size_t>(n))) unpack::fail("\n" + name + ": not written\n");
    }
    if (!file.commit()) unpack::fail("\n" + name + ": not written\n");
    unpack::say("\n  extracted " + name);
}

int pkunzip_main(int argc, char** argv) {
    auto args = unpack::parse_arguments(argc, argv, "pkunzip", "-o");
    ArchivePtr a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), args.archive.c_str(), 64 * 1024) != ARCHIVE_OK)
        unpack::fail("\n" + args.archive + ": not opened (" + reason(a.get()) + ")\n");
    bool refused = false;
    for (;;) {
        archive_entry* entry;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) damaged(args, a.get());
        const char* stored = archive_entry_pathname(entry);
        std::string stored_name = stored ? stored : "";
        bool is_directory;
        auto name = unpack::member_file_name(stored_name, is_directory);
        if (is_directory && archive_entry_filetype(entry) == AE_IFDIR) continue;
        if (!name) {
            unpack::say("\n" + stored_name + ": refused, its name leads out of the target directory");
            refused = true;
            continue;
        }
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
            unpack::say("\n" + stored_name + ": refused, not a plain file");
            refused = true;
            continue;
        }
        extract_member(args, a.get(), *name);
    }
    if (refused) unpack::fail("\n");
    unpack::say("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return unpack::run_unpacker(pkunzip_main, argc, argv); }
