#pragma once
// The lyric timeline: timed syllables in ascending order of their start time.
#include <QString>
#include <cstdint>
#include <vector>

struct TMyLyric {
    QString lyric;         // "/" or "\" first: starts a line; " " last: ends a word
    uint32_t timeBeg = 0;  // ms from the start of the recording
    uint32_t timeEnd = 0;  // equal to timeBeg while no end time is known
    int32_t left = 0;      // x of the text on the timeline: 70 (even index) or 100 (odd)

    bool operator==(const TMyLyric&) const = default;
};

// The 17 vowel letters in upper case (Russian, Latin I O E U A, Ukrainian Ї І).
const QString& vowelSet();
bool isVowel(QChar ch);  // ch is upper-cased first

bool endsWithVowel(const QString& text);

class LyricTimeline {
public:
    std::vector<TMyLyric> arrLyric;

    int countLyric() const { return int(arrLyric.size()); }
    bool isEmpty() const { return arrLyric.empty(); }
    TMyLyric& operator[](int i) { return arrLyric[size_t(i)]; }
    const TMyLyric& operator[](int i) const { return arrLyric[size_t(i)]; }
    bool operator==(const LyricTimeline& o) const { return arrLyric == o.arrLyric; }

    void clearLyric();
    void clearEndTimes();
    void appendLyric(const QString& text, uint32_t timeBeg, uint32_t timeEnd);

    // First index with timeBeg >= t (countLyric when none); negative t gives 0.
    // Binary search: the list is kept sorted by every operation of the editor.
    int findLyricIndex(int64_t t) const;
    // findLyricIndex(t) - 1, but never below 0.
    int lyricIndexAbove(int64_t t) const;

    // Copies entries src..src+n-1 onto dst..dst+n-1 from the last to the first,
    // adding shift to both times; left is not copied.
    void moveLyricEntries(int src, int dst, int n, int64_t shift);
    // Removes a..b and runs calcEndTimes(false).
    void deleteLyricRange(int a, int b);
    // Duplicates start..end so that the copy starts at t. On success the block
    // ends are set to the copy and true is returned.
    bool copyLyricBlock(int start, int end, int64_t t, int32_t songLength, int& blockBegin, int& blockEnd);

    void calcEndTimes(bool estimate);
    void extendEndTime(int k);
    // Scales the spacing of start times by 1.0002 (slower) or 0.9998; clears end times.
    void stretchLyricTempo(bool slower, int32_t songLength);

    static constexpr int32_t kLeftEven = 70;
    static constexpr int32_t kLeftOdd = 100;
};
