// Text streams over host files. Each keeps the failure of its last read or
// write, for the details of a run that ends on it.
#pragma once

#include "common/text/text_stream.h"
#include "platform/file_system.h"

namespace text {

class FileSource : public ByteSource {
public:
    explicit FileSource(host::File& file) : file_(file) {}
    long read(void* buffer, std::size_t size) override {
        auto n = file_.read(buffer, size);
        if (!n) {
            failure_ = n.status();
            return -1;
        }
        return static_cast<long>(*n);
    }
    const host::Status& failure() const { return failure_; }

private:
    host::File& file_;
    host::Status failure_;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(host::File& file) : file_(file) {}
    bool write_all(const void* buffer, std::size_t size) override {
        host::Status written = file_.write_all(buffer, size);
        if (!written) failure_ = written;
        return written.ok();
    }
    const host::Status& failure() const { return failure_; }

private:
    host::File& file_;
    host::Status failure_;
};

}  // namespace text
