/*
 * Keeps a ring of the last kSize entries, each guarded by its own sequence number, so one thread
 * can append while another searches without locks. append() marks a slot busy, writes its fields,
 * marks it done and only then raises count_. find() reads back from count_ and takes a slot only
 * when its sequence shows the finished write for that very index, both before and after copying.
 */
#include "audioqueue.h"

// One writer at a time: count_ is loaded and then stored, not incremented as one step.
void HeardLog::append(const Entry& e) noexcept {
    const uint64_t k = count_.load(std::memory_order_relaxed);
    Slot& s = slots_[k % kSize];
    s.seq.store(2 * k + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.deviceFrame.store(e.deviceFrame, std::memory_order_relaxed);
    s.frames.store(e.frames, std::memory_order_relaxed);
    s.src.store(e.src, std::memory_order_relaxed);
    s.step.store(e.step, std::memory_order_relaxed);
    s.epoch.store(e.epoch, std::memory_order_relaxed);
    s.seq.store(2 * k + 2, std::memory_order_release);
    count_.store(k + 1, std::memory_order_release);
}

bool HeardLog::find(double deviceFrame, Entry& out) const noexcept {
    const uint64_t n = count_.load(std::memory_order_acquire);
    // Leave a margin at the old end: those slots may be rewritten meanwhile.
    const uint64_t oldest = n > uint64_t(kSize - 16) ? n - uint64_t(kSize - 16) : 0;
    for (uint64_t k = n; k-- > oldest;) {
        const Slot& s = slots_[k % kSize];
        const uint64_t seq = s.seq.load(std::memory_order_acquire);
        if (seq != 2 * k + 2) continue;
        Entry e;
        e.deviceFrame = s.deviceFrame.load(std::memory_order_relaxed);
        e.frames = s.frames.load(std::memory_order_relaxed);
        e.src = s.src.load(std::memory_order_relaxed);
        e.step = s.step.load(std::memory_order_relaxed);
        e.epoch = s.epoch.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A write that began during the copy has changed seq, so the copied fields are dropped.
        if (s.seq.load(std::memory_order_relaxed) != seq) continue;
        if (double(e.deviceFrame) <= deviceFrame) {
            out = e;
            return true;
        }
    }
    return false;
}
