// A block source that reads another source ahead, block by block, in
// threads of its own, so that the copies out of the file system's cache run
// beside each other and beside the work on the bytes read before, and the
// reader takes its lines where they were read. The blocks hold exactly the
// source's bytes from its start, up to the first 0x1A, and end where its end
// or its first error comes. The threads are joined when the source is
// dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/text_stream.h"

namespace frame {

class ReadAheadSource : public BlockSource {
public:
    // reason_of_failure, called in a reading thread right after a read has
    // failed, says why, as that thread sees it. Up to readers threads read
    // at once; at least one, or the constructor throws.
    ReadAheadSource(PositionalSource& source, std::string (*reason_of_failure)(), int readers = 2);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    Block take_block() override;
    void give_back() override;

    const std::string& failure_reason() const override { return failure_reason_; }

private:
    static constexpr int slots = 6;
    static constexpr std::size_t slot_stride = room_before + block_size + room_after;
    struct Slot {
        std::uint64_t index = 0;  // the block it holds once full
        bool full = false;
        Block block;
        std::string failure_reason;
    };
    void read_ahead();
    // Fills the block's bytes from the source: whole, unless the text ends.
    void fill(Slot& slot);
    char* slot_data(std::uint64_t index) const { return buffers_.get() + (index % slots) * slot_stride + room_before; }
    void stop_readers();

    PositionalSource& source_;
    std::string (*reason_of_failure_)();
    std::string failure_reason_;
    struct AlignedFree {
        void operator()(char* p) const;
    };
    std::unique_ptr<char[], AlignedFree> buffers_;
    Slot slot_[slots];
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t to_read_ = 0;                          // the next block a reading thread takes
    std::uint64_t last_ = UINT64_MAX;                    // the last block, once one has been read
    std::uint64_t taken_ = 0;                            // the next block take_block() hands out
    std::uint64_t given_back_ = 0;                       // blocks given back, in order
    bool ended_ = false;                                 // the last block has been handed out
    char after_the_end_[room_before + room_after] = {};  // for a take after it
    std::vector<std::thread> readers_;
};

}  // namespace frame
