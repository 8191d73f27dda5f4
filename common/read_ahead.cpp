/*
 * Reading threads claim block indexes in turn, fill a slot each outside the lock and mark it full;
 * take_block() hands the full slots out in index order, and give_back() frees them for later
 * blocks. One mutex guards the slot states and the counters the threads share, and one condition
 * variable announces their changes. A block that meets the end, a 0x1A or an error lowers last_,
 * and no reader starts a block beyond it.
 */
#include "common/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace frame {

// Memory from the aligned operator new[] must go back through the delete of the same alignment.
void ReadAheadSource::AlignedFree::operator()(char* p) const { ::operator delete[](p, std::align_val_t(4096)); }

namespace {

// The rooms around the blocks are read before anything is written there;
// the blocks themselves are written before they are read.
char* new_buffers(std::size_t slots, std::size_t stride) {
    auto* p = static_cast<char*>(::operator new[](slots* stride, std::align_val_t(4096)));
    for (std::size_t s = 0; s < slots; ++s) {
        char* data = p + s * stride + BlockSource::room_before;
        std::memset(data - BlockSource::room_before, 0, BlockSource::room_before);
        std::memset(data + BlockSource::block_size, 0, BlockSource::room_after);
    }
    return p;
}

}  // namespace

ReadAheadSource::ReadAheadSource(PositionalSource& source, std::string (*reason_of_failure)(), Plan plan)
    : source_(source),
      reason_of_failure_(reason_of_failure),
      start_(plan.start),
      slots_(static_cast<std::size_t>(std::max(plan.blocks, 2))),
      buffers_(new_buffers(slots_.size(), slot_stride)) {
    // Fewer threads only read slower; without any, nothing is read.
    for (int r = 0; r < std::max(plan.readers, 1); ++r) {
        try {
            readers_.emplace_back([this] { read_ahead(); });
        } catch (const std::system_error&) {
            // Rethrown only while no thread runs: a constructor that throws gets no destructor
            // call, and destroying a joinable std::thread ends the program.
            if (readers_.empty()) throw;
            break;
        }
    }
}

ReadAheadSource::~ReadAheadSource() { stop_readers(); }

void ReadAheadSource::stop_readers() {
    {
        // Set under the mutex, so that a reader between testing its condition and falling asleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& reader : readers_) reader.join();
}

void ReadAheadSource::fill(std::uint64_t index, Block& block, std::string& failure_reason) {
    const std::uint64_t offset = start_ + index * block_size;
    // A read may return less than asked for, so it is repeated until the block is full; bytes read
    // before an end or an error stay in the block.
    while (block.size < block_size) {
        char* fresh = block.data + block.size;
        long n = source_.read_at(fresh, block_size - block.size, offset + block.size);
        if (n <= 0) {
            if (n < 0) {
                block.failed = true;
                failure_reason = reason_of_failure_();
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

ReadAheadSource::Slot* ReadAheadSource::free_slot() {
    for (Slot& slot : slots_)
        if (slot.state == Slot::State::free) return &slot;
    return nullptr;
}

void ReadAheadSource::read_ahead() {
    for (;;) {
        Slot* slot = nullptr;
        std::uint64_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            index = to_read_++;
            // With one slot free and blocks 4 and 5 claimed, 5 waits until 4 has its slot and
            // placed_ has become 5.
            changed_.wait(lock, [&] {
                return stopping_ || index > last_ || (placed_ == index && (slot = free_slot()) != nullptr);
            });
            if (stopping_ || index > last_) return;
            slot->state = Slot::State::reading;
            slot->index = index;
            ++placed_;
        }
        changed_.notify_all();
        Block block{data_of(*slot)};
        std::string failure_reason;
        fill(index, block, failure_reason);
        // What a reader reads past a short last block is set too.
        if (block.last) std::memset(block.data + block.size, 0, room_after);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot->block = block;
            slot->failure_reason = std::move(failure_reason);
            slot->state = Slot::State::full;
            // Blocks may finish out of order: if 8 finds the end first and 7 then meets it too,
            // last_ goes down to 7.
            if (block.last) last_ = std::min(last_, index);
        }
        changed_.notify_all();
    }
}

BlockSource::Block ReadAheadSource::take_block() {
    if (ended_) return {after_the_end_ + room_before, 0, true, false};
    Slot* slot = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            // The index must match as well, since block 3 may be full while block 2 is still being
            // read.
            for (Slot& s : slots_)
                if (s.state == Slot::State::full && s.index == taken_) slot = &s;
            return slot != nullptr;
        });
    }
    ++taken_;
    if (slot->block.last) {
        ended_ = true;
        failure_reason_ = slot->failure_reason;
    }
    return slot->block;
}

// The slot follows from the address: data in the third slot lies two strides and room_before past
// the base, and the division gives 2.
void ReadAheadSource::give_back(const Block& block) {
    const auto at = reinterpret_cast<std::uintptr_t>(block.data);
    const auto base = reinterpret_cast<std::uintptr_t>(buffers_.get());
    if (at < base || at - base >= slots_.size() * slot_stride) return;  // the one after the end
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[(at - base) / slot_stride].state = Slot::State::free;
    }
    changed_.notify_all();
}

}  // namespace frame
