/*
 * Finds the largest finite absolute sample value of a decoded track. scanPeak splits the frame
 * range into contiguous parts. Each extra part is decoded on its own thread through a clone of the
 * source, and the first part is decoded on the calling thread with the original. scanRange reads
 * interleaved blocks and reduces each one with peakOfSamples. Each thread writes only its own
 * slot, and the maximum is taken after every thread has joined.
 */
#include "peakscan.h"

#include "audiosource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

float peakOfSamples(const float* samples, int64_t n) {
    // Eight independent lanes let the compiler keep the loop in vector
    // registers. NaN never compares greater; an infinity is no level a song
    // can be normalised to, so it counts as silence.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t i = 0;
    // Covers n rounded down to a multiple of 8; for n = 19 this loop takes 16 samples and the tail
    // loop takes the last 3.
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) {
            const float a = std::fabs(samples[i + k]);
            lane[k] = a > lane[k] && a < kInf ? a : lane[k];
        }
    float peak = 0.0f;
    for (float v : lane) peak = v > peak ? v : peak;
    for (; i < n; ++i) {
        const float a = std::fabs(samples[i]);
        peak = a > peak && a < kInf ? a : peak;
    }
    return peak;
}

namespace {

float scanRange(AudioSource& src, int64_t from, int64_t to, std::atomic<int64_t>* framesDone) {
    constexpr int64_t block = 8192;
    // read counts frames, so each block holds block * channels interleaved floats, and
    // peakOfSamples gets got * channels of them.
    std::vector<float> buf(size_t(block * src.channels()));
    float peak = 0.0f;
    // A failed seek makes this range count as silence.
    if (!src.seek(from)) return 0.0f;
    int64_t pos = from;
    while (pos < to) {
        const int64_t want = std::min(block, to - pos);
        const int64_t got = src.read(buf.data(), want);
        // A short or failed read ends the range early, keeping the peak found so far.
        if (got <= 0) break;
        peak = std::max(peak, peakOfSamples(buf.data(), got * src.channels()));
        pos += got;
        if (framesDone) framesDone->fetch_add(got, std::memory_order_relaxed);
    }
    return peak;
}

}  // namespace

float scanPeak(AudioSource& source, int parts, std::atomic<int64_t>* framesDone) {
    const int64_t length = source.lengthFrames();
    parts = std::max(1, parts);
    std::vector<std::unique_ptr<AudioSource>> clones;
    for (int i = 1; i < parts; ++i) {
        auto c = source.clone();
        if (!c) break;
        clones.push_back(std::move(c));
    }
    // Only the clones actually made get a range, so the bounds stay contiguous.
    parts = int(clones.size()) + 1;
    std::vector<float> peaks(size_t(parts), 0.0f);
    std::vector<std::thread> workers;
    // With length 10 and parts 3 the bounds are 0, 3, 6 and 10, so every frame is covered once.
    auto bound = [&](int i) { return length * i / parts; };
    for (int i = 1; i < parts; ++i)
        workers.emplace_back(
            [&, i] { peaks[size_t(i)] = scanRange(*clones[size_t(i - 1)], bound(i), bound(i + 1), framesDone); });
    peaks[0] = scanRange(source, bound(0), bound(1), framesDone);
    for (auto& w : workers) w.join();
    // scanRange moved the caller's source.
    source.seek(0);
    return *std::max_element(peaks.begin(), peaks.end());
}
