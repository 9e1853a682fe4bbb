#pragma once
// Peak of a decoded track, found in one decoding pass split over worker threads.
#include <atomic>
#include <cstdint>

class AudioSource;

// Largest absolute sample value of `n` floats.
float peakOfSamples(const float* samples, int64_t n);

// Decodes the whole track once and returns its largest absolute sample value.
// The track is cut into `parts` equal ranges, each decoded by its own decoder
// (a clone of `source`) on its own thread; seeks are exact, so the result
// equals a single pass. `framesDone` (optional) counts decoded frames as they
// go, for a progress report. The position of `source` is left at 0.
float scanPeak(AudioSource& source, int parts, std::atomic<int64_t>* framesDone = nullptr);
