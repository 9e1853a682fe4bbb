#pragma once
// Threads that keep the processor's cores busy for as long as the object
// lives: the load under which playback and tapping must still hold.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

struct Spinners {
    explicit Spinners(int n) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!quit.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~Spinners() {
        quit = true;
        for (auto& t : threads) t.join();
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;
    std::atomic<bool> quit{false};
    std::vector<std::thread> threads;
};
