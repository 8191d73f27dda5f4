// Reading a file from an offset to its end in large windows, the same on
// every host: for the CRC of a whole nodelist and a ZIP member's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/file_system.h"

namespace files {

// Bytes read at a time: the copy out of the page cache runs fastest into a
// page-aligned buffer that stays in the processor's cache.
inline constexpr std::size_t read_window = 64 * 1024;

// Hands the file's bytes from offset to its end to visit, window by window;
// visit returns false to stop early. Where read() goes on is left as it
// was. Fails when the bytes could not be read: a read error, or the file
// shrinking while it is read.
host::Status read_to_end(host::File& file, std::uint64_t offset,
                         const std::function<bool(const unsigned char* data, std::size_t size)>& visit);

}  // namespace files
