#pragma once
// Tap-delay calibration: the author taps along with clicks heard every 600 ms;
// the typical lateness of the taps becomes the tap delay (settings key
// `tapDelay`, ms), subtracted from every tap stamp.
#include <cstdint>
#include <vector>

namespace tapcal {

constexpr int kClickPeriodMs = 600;
constexpr int kBeats = 16;
constexpr int kSkipFirst = 4;       // the hand settles into the beat
constexpr double kOutlierMads = 3;  // taps further than this many MADs from the median are dropped
constexpr int kMinDelay = -300, kMaxDelay = 300;

struct Result {
    bool ok = false;      // false: too few usable taps
    int delayMs = 0;      // median of the kept offsets, within kMinDelay..kMaxDelay
    double spreadMs = 0;  // median absolute deviation of the kept offsets
    int used = 0;         // offsets kept
    int dropped = 0;      // outliers dropped (the skipped first taps not counted)
};

// Offset (tap − nearest click) of each tap; clicks at firstClick + k·period.
std::vector<int64_t> tapOffsets(const std::vector<int64_t>& taps, int64_t firstClick, int64_t period = kClickPeriodMs);

// The median of the offsets after skipping the first `skip` and dropping
// outliers beyond kOutlierMads MADs (a MAD of 0 keeps only the offsets equal
// to the median). Needs at least 3 offsets left.
Result calibrate(const std::vector<int64_t>& offsets, int skip = kSkipFirst);

int clampDelay(int64_t ms);
double median(std::vector<double> v);

}  // namespace tapcal
