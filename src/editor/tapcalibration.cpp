#include "tapcalibration.h"

#include <algorithm>
#include <cmath>

namespace tapcal {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int clampDelay(int64_t ms) { return int(std::clamp<int64_t>(ms, kMinDelay, kMaxDelay)); }

std::vector<int64_t> tapOffsets(const std::vector<int64_t>& taps, int64_t firstClick, int64_t period) {
    std::vector<int64_t> out;
    if (period <= 0) return out;
    for (const int64_t t : taps) {
        const double k = std::max(0.0, std::round(double(t - firstClick) / double(period)));
        out.push_back(t - (firstClick + int64_t(k) * period));
    }
    return out;
}

Result calibrate(const std::vector<int64_t>& offsets, int skip) {
    Result r;
    if (skip < 0) skip = 0;
    if (offsets.size() <= size_t(skip)) return r;
    std::vector<double> v(offsets.begin() + skip, offsets.end());
    const double med = median(v);
    std::vector<double> dev;
    for (double x : v) dev.push_back(std::fabs(x - med));
    const double mad = median(dev);
    std::vector<double> kept;
    for (double x : v)
        if (std::fabs(x - med) <= kOutlierMads * mad) kept.push_back(x);
    r.dropped = int(v.size() - kept.size());
    r.used = int(kept.size());
    if (kept.size() < 3) return r;
    const double m2 = median(kept);
    std::vector<double> dev2;
    for (double x : kept) dev2.push_back(std::fabs(x - m2));
    r.delayMs = clampDelay(std::llround(m2));
    r.spreadMs = median(dev2);
    r.ok = true;
    return r;
}

}  // namespace tapcal
