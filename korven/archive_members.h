// The names an unpacker writes an archive's members under, read by the
// suite's own archive readers before the unpacker runs, so that every file
// those names would overwrite can be set aside first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace korven {

struct MemberNames {
    std::vector<std::string> names;    // bare names, in the archive's order
    std::vector<std::uint64_t> sizes;  // each one's unpacked size, as the archive records it
    bool whole = true;                 // false: the archive is damaged before its end
    std::string damage;                // then what the reader found
    host::FileStamp stamp;             // the archive as it was listed
};

// The members of the ZIP ('Z') or ARC ('A') archive at the path. A stored
// path is cut to its last part, as the unpacker puts every member in the
// target directory itself; directories give no name. Names that the
// shipped unpackers refuse are listed all the same: another unpacker may
// write them. Fails when the archive cannot be opened or read, not for its
// form.
host::Result<MemberNames> archive_member_names(host::Host& fs, const std::string& archive_path, char kind);

}  // namespace korven
