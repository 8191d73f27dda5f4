// A byte source that reads another ahead in a thread of its own, so that
// the copy out of the file system's cache runs beside the work on the bytes
// read before. Only over sources whose reads never wait on anyone (a regular
// file, not a pipe): the thread is joined when the source is dropped. What
// read() hands out, and when the end or an error comes, is exactly what the
// other source's reads give.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/text_stream.h"

namespace frame {

class ReadAheadSource : public ByteSource {
public:
    // reason_of_failure, called in the reading thread right after a read
    // has failed, says why, as that thread sees it.
    ReadAheadSource(ByteSource& source, std::string (*reason_of_failure)());
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    long read(void* buffer, std::size_t size) override;

    // Why the read that failed did, once read() has returned -1.
    const std::string& failure_reason() const { return failure_reason_; }

private:
    static constexpr int slots = 4;
    static constexpr std::size_t slot_size = 128 * 1024;
    struct Slot {
        long size = 0;  // bytes read, 0 at the end, -1 on a read error
        bool full = false;
    };
    void read_ahead();

    ByteSource& source_;
    std::string (*reason_of_failure_)();
    std::string failure_reason_;
    struct AlignedFree {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char[], AlignedFree> buffers_;
    Slot slot_[slots];
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int next_ = 0;           // the slot read() takes from
    std::size_t taken_ = 0;  // bytes of it already handed out
    bool finished_ = false;  // the end or an error has been handed out
    std::thread reader_;
};

}  // namespace frame
