// A block source that reads another source ahead, block by block, in
// threads of its own, so that the copies out of the file system's cache run
// beside each other and beside the work on the bytes read before, and the
// reader takes its lines where they were read. The blocks hold exactly the
// source's bytes from a given offset on, up to the first 0x1A, and end where
// its end or its first error comes. The threads are joined when the source
// is dropped.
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

// A file this large pays for the threads that read it ahead or search it in
// parts; a smaller one is read sooner than they start.
inline constexpr std::uint64_t worth_reading_ahead = 8u << 20;

class ReadAheadSource : public BlockSource {
public:
    struct Plan {
        int readers = 2;          // threads that read at once; at least one starts, or the constructor throws
        int blocks = 6;           // in memory at once: those read ahead and those the reader holds
        std::uint64_t start = 0;  // the offset of the first byte
    };
    // reason_of_failure, called in a reading thread right after a read has
    // failed, says why, as that thread sees it.
    ReadAheadSource(PositionalSource& source, std::string (*reason_of_failure)(), Plan plan);
    ReadAheadSource(PositionalSource& source, std::string (*reason_of_failure)())
        : ReadAheadSource(source, reason_of_failure, Plan{}) {}
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    Block take_block() override;
    void give_back(const Block& block) override;
    const std::string& failure_reason() const override { return failure_reason_; }

private:
    static constexpr std::size_t slot_stride = room_before + block_size + room_after;
    struct Slot {
        enum class State { free, reading, full } state = State::free;  // full: read, not yet given back
        std::uint64_t index = 0;                                       // of the block it holds
        Block block;
        std::string failure_reason;
    };
    void read_ahead();
    // Fills the block's bytes from the source: whole, unless the text ends.
    void fill(std::uint64_t index, Block& block, std::string& failure_reason);
    Slot* free_slot();
    char* data_of(const Slot& slot) const {
        return buffers_.get() + static_cast<std::size_t>(&slot - slots_.data()) * slot_stride + room_before;
    }
    void stop_readers();

    PositionalSource& source_;
    std::string (*reason_of_failure_)();
    const std::uint64_t start_;
    std::string failure_reason_;
    struct AlignedFree {
        void operator()(char* p) const;
    };
    std::vector<Slot> slots_;
    std::unique_ptr<char[], AlignedFree> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t to_read_ = 0;  // the next block a reading thread takes
    // The next block to get a slot: slots go to the blocks in their order,
    // so that the block the reader waits for never waits for a slot that
    // blocks after it hold.
    std::uint64_t placed_ = 0;
    std::uint64_t last_ = UINT64_MAX;                    // the last block, once one has been read
    std::uint64_t taken_ = 0;                            // the next block take_block() hands out
    bool ended_ = false;                                 // the last block has been handed out
    char after_the_end_[room_before + room_after] = {};  // for a take after it
    std::vector<std::thread> readers_;
};

}  // namespace frame
