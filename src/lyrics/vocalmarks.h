#pragma once
// The onsets found in the singer's voice, as the timeline's snapping and
// drawing use them: times in ms (ascending), each with its strength and
// whether it starts a sung syllable (the first onset of a syllable's
// consonant, vowel and coda) or lies inside one.
#include <cstddef>
#include <cstdint>
#include <vector>

struct VocalMarks {
    std::vector<int64_t> ms;
    std::vector<float> strength;  // 0..1, one per onset
    std::vector<char> start;      // nonzero: a syllable starts here

    size_t size() const { return ms.size(); }
    bool empty() const { return ms.empty(); }
    bool isStart(size_t i) const { return i < start.size() && start[i] != 0; }
    float strengthAt(size_t i) const { return i < strength.size() ? strength[i] : 1.0f; }
    std::vector<int64_t> starts() const {
        std::vector<int64_t> s;
        for (size_t i = 0; i < ms.size(); ++i)
            if (isStart(i)) s.push_back(ms[i]);
        return s;
    }
    // Onsets alone (every one a start, full strength), as plain lists are given.
    static VocalMarks fromOnsets(const std::vector<int64_t>& onsets) {
        VocalMarks m;
        m.ms = onsets;
        m.strength.assign(onsets.size(), 1.0f);
        m.start.assign(onsets.size(), 1);
        return m;
    }
};
