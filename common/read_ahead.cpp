#include "common/read_ahead.h"

#include <cstring>
#include <new>
#include <system_error>

namespace frame {

void ReadAheadSource::AlignedFree::operator()(char* p) const { ::operator delete[](p, std::align_val_t(4096)); }

namespace {

char* new_buffers(std::size_t size) {
    auto* p = static_cast<char*>(::operator new[](size, std::align_val_t(4096)));
    // The rooms around the blocks are read before anything is written there.
    std::memset(p, 0, size);
    return p;
}

}  // namespace

ReadAheadSource::ReadAheadSource(PositionalSource& source, std::string (*reason_of_failure)(), int readers)
    : source_(source), reason_of_failure_(reason_of_failure), buffers_(new_buffers(slots * slot_stride)) {
    // Fewer threads only read slower; without any, nothing is read.
    for (int r = 0; r < std::min(readers, slots); ++r) {
        try {
            readers_.emplace_back([this] { read_ahead(); });
        } catch (const std::system_error&) {
            if (readers_.empty()) throw;
            break;
        }
    }
}

ReadAheadSource::~ReadAheadSource() { stop_readers(); }

void ReadAheadSource::stop_readers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& reader : readers_) reader.join();
}

void ReadAheadSource::fill(Slot& slot) {
    Block& block = slot.block;
    const std::uint64_t offset = slot.index * block_size;
    while (block.size < block_size) {
        char* fresh = block.data + block.size;
        long n = source_.read_at(fresh, block_size - block.size, offset + block.size);
        if (n <= 0) {
            if (n < 0) {
                block.failed = true;
                slot.failure_reason = reason_of_failure_();
            }
            block.last = true;
            return;
        }
        // The text ends at the first 0x1A; what follows is never read.
        if (auto* eof = static_cast<char*>(std::memchr(fresh, 0x1A, static_cast<std::size_t>(n)))) {
            block.size = static_cast<std::size_t>(eof - block.data);
            block.last = true;
            return;
        }
        block.size += static_cast<std::size_t>(n);
    }
}

void ReadAheadSource::read_ahead() {
    for (;;) {
        Slot filled;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            filled.index = to_read_++;
            // Its slot is free once the block slots before it is given back.
            changed_.wait(lock,
                          [&] { return stopping_ || filled.index > last_ || filled.index < given_back_ + slots; });
            if (stopping_ || filled.index > last_) return;
        }
        filled.block.data = slot_data(filled.index);
        fill(filled);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Slot& slot = slot_[filled.index % slots];
            slot = std::move(filled);
            slot.full = true;
            if (slot.block.last && slot.index < last_) last_ = slot.index;
        }
        changed_.notify_all();
    }
}

BlockSource::Block ReadAheadSource::take_block() {
    if (ended_) return {after_the_end_ + room_before, 0, true, false};
    Slot& slot = slot_[taken_ % slots];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.full && slot.index == taken_; });
    }
    ++taken_;
    if (slot.block.last) {
        ended_ = true;
        failure_reason_ = slot.failure_reason;
    }
    return slot.block;
}

void ReadAheadSource::give_back() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slot_[given_back_ % slots].full = false;
        ++given_back_;
    }
    changed_.notify_all();
}

}  // namespace frame
