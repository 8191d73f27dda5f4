// pkunzip for hosts that have none: extracts every member of a ZIP archive
// into the target directory, overwriting files of the same name. Stored
// directories are not made; every file lands in the target directory itself.
#include "archive/unpackers.h"

#include <string>
#include <vector>

#include "archive/unpacker.h"
#include "archive/zip_archive.h"
#include "common/frame/frame.h"
#include "common/frame/program_texts.h"

namespace unpack {
namespace {

namespace zip = archive::zip;

// The members as the central directory lists them, read at the first.
class ZipMembers : public unpack::Members {
public:
    explicit ZipMembers(host::File& file) : file_(file) {}

    bool next(std::string& stored_name, archive::Kind& kind) override {
        if (!listed_) {
            directory_ = zip::read_directory(file_);
            listed_ = true;
        } else {
            ++at_;
        }
        if (at_ == directory_.size()) return false;
        stored_name = directory_[at_].name;
        kind = directory_[at_].kind;
        return true;
    }
    void unpack(const archive::Sink& out) override { zip::unpack(file_, directory_[at_], out); }
    void skip() override {}

private:
    host::File& file_;
    std::vector<zip::Member> directory_;
    std::size_t at_ = 0;
    bool listed_ = false;
};

}  // namespace

int pkunzip_main(host::Host& host, int argc, char** argv) {
    frame::answer_help_or_version(host, frame::pkunzip_texts, argc, argv);
    auto args = unpack::parse_arguments(host, argc, argv, "pkunzip", "-o");
    auto file = unpack::open_archive(args);
    ZipMembers members(*file);
    return unpack::extract_every_member(args, members);
}

}  // namespace unpack
