#pragma once
// Small timing helpers shared by the benchmarks: each prints "name: value unit".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs setup (untimed) then body (timed) `runs` times; returns the median in ms.
inline double medianMs(int runs, const std::function<void()>& setup, const std::function<void()>& body) {
    std::vector<double> t;
    t.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        if (setup) setup();
        const auto t0 = Clock::now();
        body();
        t.push_back(msSince(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

inline void print(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

}  // namespace bench
