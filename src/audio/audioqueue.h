#pragma once
// Lock-free structures between the engine's feeder (decoding ahead), the
// real-time render call and the GUI thread.
#include <array>
#include <atomic>
#include <cstdint>

// The real-time side relies on these being plain atomic instructions.
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);

// One piece of output audio with the source position of its frames: frame j
// of the chunk was made from source frame srcStart + j * srcStep.
struct AudioChunk {
    static constexpr int kFrames = 128;
    float samples[kFrames * 2];
    int frames = 0;
    double srcStart = 0.0;
    double srcStep = 1.0;
    uint32_t epoch = 0;
};

// Single producer (feeder), single consumer (render). Fixed storage.
template <int N>
class ChunkQueue {
public:
    bool full() const { return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) >= N; }
    bool empty() const { return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire); }
    int size() const { return int(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire)); }
    // Producer: the slot to fill, then push().
    AudioChunk& back() { return slots_[tail_.load(std::memory_order_relaxed) % N]; }
    void push() { tail_.fetch_add(1, std::memory_order_release); }
    // Consumer.
    AudioChunk& front() { return slots_[head_.load(std::memory_order_relaxed) % N]; }
    void pop() { head_.fetch_add(1, std::memory_order_release); }

private:
    std::array<AudioChunk, N> slots_{};
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> tail_{0};
};

// Which source frame each piece of output was made from, by device frame:
// written by the render call, read by the GUI to find the sample being heard.
class HeardLog {
public:
    struct Entry {
        int64_t deviceFrame = 0;
        int frames = 0;
        double src = 0.0;
        double step = 0.0;
        uint32_t epoch = 0;
    };
    static constexpr int kSize = 4096;

    void append(const Entry& e) noexcept;
    // Latest entry that starts at or before `deviceFrame`; false when there is none.
    bool find(double deviceFrame, Entry& out) const noexcept;

private:
    struct Slot {
        std::atomic<uint64_t> seq{0};
        std::atomic<int64_t> deviceFrame{0};
        std::atomic<int> frames{0};
        std::atomic<double> src{0.0};
        std::atomic<double> step{0.0};
        std::atomic<uint32_t> epoch{0};
    };
    std::array<Slot, kSize> slots_;
    std::atomic<uint64_t> count_{0};
};
