#pragma once
// The lyric timeline: timed syllables in ascending order of their start time.
#include "usererror.h"

#include <QString>
#include <cstdint>
#include <utility>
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

// The entries of a timeline: a vector that notes every access able to change
// them (any non-const access), so that the timeline knows when the order of the
// start times has to be checked again. The order is checked at most once after
// such an access, when a search needs it.
class LyricList : public std::vector<TMyLyric> {
    using Base = std::vector<TMyLyric>;

public:
    LyricList() = default;
    LyricList(const LyricList&) = default;
    LyricList(LyricList&&) noexcept = default;
    LyricList& operator=(const LyricList&) = default;
    LyricList& operator=(LyricList&&) noexcept = default;
    LyricList(const Base& v) : Base(v) { touch(); }
    LyricList(Base&& v) noexcept : Base(std::move(v)) { touch(); }
    template <class It>
    LyricList(It first, It last) : Base(first, last) {
        touch();
    }
    LyricList& operator=(const Base& v) {
        Base::operator=(v);
        touch();
        return *this;
    }
    LyricList& operator=(Base&& v) noexcept {
        Base::operator=(std::move(v));
        touch();
        return *this;
    }

    TMyLyric& operator[](size_type i) {
        touch();
        return Base::operator[](i);
    }
    const TMyLyric& operator[](size_type i) const { return Base::operator[](i); }
    TMyLyric& at(size_type i) {
        touch();
        return Base::at(i);
    }
    const TMyLyric& at(size_type i) const { return Base::at(i); }
    TMyLyric& front() {
        touch();
        return Base::front();
    }
    const TMyLyric& front() const { return Base::front(); }
    TMyLyric& back() {
        touch();
        return Base::back();
    }
    const TMyLyric& back() const { return Base::back(); }
    TMyLyric* data() {
        touch();
        return Base::data();
    }
    const TMyLyric* data() const { return Base::data(); }
    iterator begin() {
        touch();
        return Base::begin();
    }
    const_iterator begin() const { return Base::begin(); }
    iterator end() {
        touch();
        return Base::end();
    }
    const_iterator end() const { return Base::end(); }
    reverse_iterator rbegin() {
        touch();
        return Base::rbegin();
    }
    const_reverse_iterator rbegin() const { return Base::rbegin(); }
    reverse_iterator rend() {
        touch();
        return Base::rend();
    }
    const_reverse_iterator rend() const { return Base::rend(); }

    template <class... A>
    iterator insert(A&&... a) {
        touch();
        return Base::insert(std::forward<A>(a)...);
    }
    template <class... A>
    iterator emplace(A&&... a) {
        touch();
        return Base::emplace(std::forward<A>(a)...);
    }
    template <class... A>
    iterator erase(A&&... a) {
        touch();
        return Base::erase(std::forward<A>(a)...);
    }
    template <class... A>
    void assign(A&&... a) {
        touch();
        Base::assign(std::forward<A>(a)...);
    }
    template <class... A>
    void resize(A&&... a) {
        touch();
        Base::resize(std::forward<A>(a)...);
    }
    template <class... A>
    TMyLyric& emplace_back(A&&... a) {
        touch();
        return Base::emplace_back(std::forward<A>(a)...);
    }
    void push_back(const TMyLyric& l) {
        touch();
        Base::push_back(l);
    }
    void push_back(TMyLyric&& l) {
        touch();
        Base::push_back(std::move(l));
    }
    void pop_back() {
        touch();
        Base::pop_back();
    }
    void clear() noexcept {
        touch();
        Base::clear();
    }
    void swap(Base& other) noexcept {
        touch();
        Base::swap(other);
    }
    void swap(LyricList& other) noexcept {
        Base::swap(other);
        std::swap(known_, other.known_);
        std::swap(sorted_, other.sorted_);
    }

    // Whether the start times never decrease from one entry to the next.
    bool startsInOrder() const;

private:
    void touch() noexcept { known_ = false; }
    mutable bool known_ = true;
    mutable bool sorted_ = true;
};

class LyricTimeline {
public:
    LyricList arrLyric;

    // The most syllables a timeline holds (a song of an hour tapped every
    // 36 ms). appendLyric raises UserError::tooManySyllables() beyond it, so every reader
    // refuses more; tapping, adding and copying stop at it; the session and
    // the writers refuse a timeline over it.
    static constexpr int kMaxSyllables = 100000;
    bool isFull() const { return countLyric() >= kMaxSyllables; }
    // The same as appendLyric (kept for the readers).
    void appendReadLyric(const QString& text, uint32_t timeBeg, uint32_t timeEnd);

    int countLyric() const { return int(arrLyric.size()); }
    bool isEmpty() const { return arrLyric.empty(); }
    TMyLyric& operator[](int i) { return arrLyric[size_t(i)]; }
    const TMyLyric& operator[](int i) const { return arrLyric[size_t(i)]; }
    bool operator==(const LyricTimeline& o) const { return arrLyric == o.arrLyric; }

    void clearLyric();
    void clearEndTimes();
    // Raises UserError::tooManySyllables() when the timeline is full.
    void appendLyric(const QString& text, uint32_t timeBeg, uint32_t timeEnd);

    // First index with timeBeg >= t, scanning from index 0 (countLyric when
    // none); negative t gives 0. A binary search while the start times are in
    // order, which they are after every operation but a few gestures of the
    // editor (an end time set above the first syllable, then dragged); a scan
    // from the start otherwise.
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
