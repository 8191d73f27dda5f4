#include "common/read_ahead.h"

#include <cstring>
#include <new>

namespace frame {

void ReadAheadSource::AlignedFree::operator()(unsigned char* p) const {
    ::operator delete[](p, std::align_val_t(4096));
}

ReadAheadSource::ReadAheadSource(ByteSource& source, std::string (*reason_of_failure)())
    : source_(source),
      reason_of_failure_(reason_of_failure),
      buffers_(static_cast<unsigned char*>(::operator new[](slots* slot_size, std::align_val_t(4096)))),
      reader_([this] { read_ahead(); }) {}

ReadAheadSource::~ReadAheadSource() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void ReadAheadSource::read_ahead() {
    for (int s = 0;; s = (s + 1) % slots) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !slot_[s].full; });
            if (stopping_) return;
        }
        long n = source_.read(buffers_.get() + s * slot_size, slot_size);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (n < 0) failure_reason_ = reason_of_failure_();
            slot_[s].size = n;
            slot_[s].full = true;
        }
        changed_.notify_all();
        if (n <= 0) return;
    }
}

long ReadAheadSource::read(void* buffer, std::size_t size) {
    if (finished_) return 0;
    Slot& slot = slot_[next_];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.full; });
    }
    if (slot.size <= 0) {
        finished_ = true;
        return slot.size;
    }
    std::size_t n = std::min(size, static_cast<std::size_t>(slot.size) - taken_);
    std::memcpy(buffer, buffers_.get() + next_ * slot_size + taken_, n);
    taken_ += n;
    if (taken_ == static_cast<std::size_t>(slot.size)) {
        taken_ = 0;
        next_ = (next_ + 1) % slots;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.full = false;
        }
        changed_.notify_all();
    }
    return static_cast<long>(n);
}

}  // namespace frame
