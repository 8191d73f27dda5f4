/*
 * Feeds a file's bytes from a given offset to a callback in windows of up to read_window bytes,
 * using one page-aligned buffer for the whole pass.
 */
#include "common/files/read_to_end.h"

#include <memory>
#include <new>

namespace files {

namespace {

constexpr std::align_val_t page{4096};

struct PageFree {
    void operator()(unsigned char* p) const { ::operator delete(p, page); }
};

}  // namespace

host::Status read_to_end(host::File& file, std::uint64_t offset,
                         const std::function<bool(const unsigned char*, std::size_t)>& visit) {
    auto stamp = file.stamp();
    if (!stamp) return stamp.status();
    // Taken once, so a file that grows meanwhile cannot keep the loop going.
    const std::uint64_t size = stamp->size;
    std::unique_ptr<unsigned char, PageFree> buffer(static_cast<unsigned char*>(::operator new(read_window, page)));
    while (offset < size) {
        auto n = file.read_at(buffer.get(), read_window, offset);
        if (!n) return n.status();
        // A file that ends before its size said has shrunk meanwhile.
        if (*n == 0) return host::input_output_failure();
        // Stopping early is no failure: the caller gets the same good status as at the end.
        if (!visit(buffer.get(), *n)) break;
        offset += *n;
    }
    return {};
}

}  // namespace files
