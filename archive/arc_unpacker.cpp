// pkunpak for hosts that have none: extracts every member of an ARC archive
// into the target directory, overwriting files of the same name.
#include "archive/unpackers.h"

#include <string>

#include "archive/arc_archive.h"
#include "archive/unpacker.h"
#include "common/text/file_streams.h"
#include "common/frame/frame.h"
#include "common/frame/program_texts.h"

namespace unpack {
namespace {

namespace arc = archive::arc;

// The reader sees bytes only: a failed read of the step gets the file's
// reason here.
template <class Step>
decltype(auto) with_read_failure(const text::FileSource& source, Step step) {
    try {
        return step();
    } catch (archive::ReadFailed& failed) {
        failed.failure = source.failure();
        throw;
    }
}

// The members as their headers come, one after the other; every member is
// a file.
class ArcMembers : public unpack::Members {
public:
    explicit ArcMembers(host::File& file) : source_(file), archive_(source_) {}

    bool next(std::string& stored_name, archive::Kind& kind) override {
        return with_read_failure(source_, [&] {
            if (!archive_.next(member_)) return false;
            stored_name = member_.name;
            kind = archive::Kind::file;
            return true;
        });
    }
    void unpack(const archive::Sink& out) override {
        with_read_failure(source_, [&] { archive_.unpack(member_, out); });
    }
    void skip() override {
        with_read_failure(source_, [&] { archive_.skip(); });
    }

private:
    text::FileSource source_;
    arc::Archive archive_;
    arc::Member member_;
};

}  // namespace

int pkunpak_main(host::Host& host, int argc, char** argv) {
    frame::answer_help_or_version(host, frame::pkunpak_texts, argc, argv);
    auto args = unpack::parse_arguments(host, argc, argv, "pkunpak", "-r");
    auto file = unpack::open_archive(args);
    ArcMembers members(*file);
    return unpack::extract_every_member(args, members);
}

}  // namespace unpack
