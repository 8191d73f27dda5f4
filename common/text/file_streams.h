// Text streams over host files.
#pragma once

#include "common/text/text_stream.h"
#include "platform/host.h"

namespace frame {

class FileSource : public ByteSource {
public:
    explicit FileSource(host::File& file) : file_(file) {}
    long read(void* buffer, std::size_t size) override { return file_.read(buffer, size); }

private:
    host::File& file_;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(host::File& file) : file_(file) {}
    bool write_all(const void* buffer, std::size_t size) override { return file_.write_all(buffer, size); }

private:
    host::File& file_;
};

}  // namespace frame
