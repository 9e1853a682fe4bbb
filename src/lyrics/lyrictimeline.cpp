#include "lyrictimeline.h"

#include <QLocale>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <utility>

const QString& vowelSet() {
    static const QString set =
        QLocale::system().toUpper(QStringLiteral("ЁУЕЫАОЭЯИЮIOEUAїі")).replace(u'ї', u'Ї').replace(u'і', u'І');
    return set;
}

bool isVowel(QChar ch) {
    const QChar up = ch.toUpper();
    for (QChar v : vowelSet())
        if (v == up) return true;
    return false;
}

bool endsWithVowel(const QString& text) {
    // Blank text (only spaces and control characters) never ends with a vowel;
    // otherwise the untrimmed last character decides.
    if (text.isEmpty()) return false;
    const QChar last = text.at(text.size() - 1);
    if (last.unicode() > 0x20) return isVowel(last);
    return false;
}

void LyricTimeline::clearLyric() { arrLyric.clear(); }

void LyricTimeline::appendReadLyric(const QString& text, uint32_t timeBeg, uint32_t timeEnd) {
    appendLyric(text, timeBeg, timeEnd);
}

void LyricTimeline::clearEndTimes() {
    for (TMyLyric& l : arrLyric) l.timeEnd = l.timeBeg;
}

void LyricTimeline::appendLyric(const QString& text, uint32_t timeBeg, uint32_t timeEnd) {
    if (isFull()) throw UserError::tooManySyllables();
    arrLyric.push_back(TMyLyric{text, timeBeg, timeEnd, 0});
}

bool LyricList::startsInOrder() const {
    if (!known_) {
        sorted_ = std::is_sorted(Base::begin(), Base::end(),
                                 [](const TMyLyric& a, const TMyLyric& b) { return a.timeBeg < b.timeBeg; });
        known_ = true;
    }
    return sorted_;
}

int LyricTimeline::findLyricIndex(int64_t t) const {
    if (t < 0) return 0;
    const LyricList& list = arrLyric;
    auto before = [t](const TMyLyric& l) { return int64_t(l.timeBeg) < t; };
    if (list.startsInOrder()) return int(std::partition_point(list.begin(), list.end(), before) - list.begin());
    return int(std::find_if_not(list.begin(), list.end(), before) - list.begin());
}

int LyricTimeline::lyricIndexAbove(int64_t t) const { return std::max(0, findLyricIndex(t) - 1); }

void LyricTimeline::moveLyricEntries(int src, int dst, int n, int64_t shift) {
    const int count = countLyric();
    if (n < 1 || dst < 0 || src < 0 || dst + n > count || src + n > count) return;
    for (int i = n - 1; i >= 0; --i) {
        const TMyLyric& s = arrLyric[size_t(src + i)];
        TMyLyric& d = arrLyric[size_t(dst + i)];
        d.lyric = s.lyric;
        d.timeBeg = uint32_t(int64_t(s.timeBeg) + shift);
        d.timeEnd = uint32_t(int64_t(s.timeEnd) + shift);
    }
}

void LyricTimeline::deleteLyricRange(int a, int b) {
    if (a < 0 || b < a || b >= countLyric()) return;
    arrLyric.erase(arrLyric.begin() + a, arrLyric.begin() + b + 1);
    calcEndTimes(false);
}

bool LyricTimeline::copyLyricBlock(int start, int end, int64_t t, int32_t songLength, int& blockBegin, int& blockEnd) {
    const int count = countLyric();
    if (count < 1 || start < 0 || end < 0 || start > end || end >= count) return false;
    if (int64_t(arrLyric[size_t(start)].timeBeg) <= t && t <= int64_t(arrLyric[size_t(end)].timeEnd)) return false;
    const int e = lyricIndexAbove(t);
    const int64_t freeBeg = arrLyric[size_t(e)].timeEnd;
    const int64_t freeEnd = e + 1 < count ? int64_t(arrLyric[size_t(e + 1)].timeBeg) - 2 : int64_t(songLength) - 2;
    const int64_t span = int64_t(arrLyric[size_t(end)].timeEnd) - int64_t(arrLyric[size_t(start)].timeBeg);
    const int64_t room = freeEnd - freeBeg;
    if (room < 0 || room < span) return false;
    const int n = end - start + 1;
    if (count + n > kMaxSyllables) return false;
    const std::vector<TMyLyric> block(arrLyric.begin() + start, arrLyric.begin() + end + 1);
    const int64_t shift = t - int64_t(block.front().timeBeg);
    arrLyric.insert(arrLyric.begin() + e + 1, size_t(n), TMyLyric{});
    for (int i = 0; i < n; ++i) {
        TMyLyric& d = arrLyric[size_t(e + 1 + i)];
        d.lyric = block[size_t(i)].lyric;
        d.timeBeg = uint32_t(int64_t(block[size_t(i)].timeBeg) + shift);
        d.timeEnd = uint32_t(int64_t(block[size_t(i)].timeEnd) + shift);
    }
    blockBegin = e + 1;
    blockEnd = e + n;
    calcEndTimes(false);
    return true;
}

void LyricTimeline::extendEndTime(int k) {
    TMyLyric& l = arrLyric[size_t(k)];
    l.timeEnd += endsWithVowel(l.lyric) ? 1000u : 300u;
    if (k < countLyric() - 1) {
        const uint32_t next = arrLyric[size_t(k + 1)].timeBeg;
        // Clamped to 1 ms before the successor, but never before the own start
        // (a successor at the same start time is moved later by the pass).
        if (l.timeEnd >= next) l.timeEnd = std::max(l.timeBeg, next > 0 ? next - 1 : 0u);
    }
}

void LyricTimeline::calcEndTimes(bool estimate) {
    const int count = countLyric();
    for (int k = 0; k < count; ++k) {
        TMyLyric& l = arrLyric[size_t(k)];
        l.left = (k % 2 == 0) ? kLeftEven : kLeftOdd;
        if (l.timeBeg > l.timeEnd) l.timeEnd = l.timeBeg;
        if (estimate && l.timeEnd == l.timeBeg) {
            bool pause = false;
            if (k < count - 1) {
                const QString& next = arrLyric[size_t(k + 1)].lyric;
                pause = (!l.lyric.isEmpty() && std::as_const(l.lyric).back() == u' ') ||
                        (!next.isEmpty() && (next[0] == u' ' || next[0] == u'\\' || next[0] == u'/'));
            }
            if (pause || k == count - 1) {
                extendEndTime(k);
            } else {
                const uint32_t next = arrLyric[size_t(k + 1)].timeBeg;
                l.timeEnd = std::max(l.timeBeg, next > 0 ? next - 1 : 0u);
            }
        }
        if (k > 0) {
            const int32_t d = int32_t(l.timeBeg - arrLyric[size_t(k - 1)].timeEnd);
            if (d <= 0) {
                const uint32_t by = uint32_t(-int64_t(d)) + 1u;
                l.timeBeg += by;
                l.timeEnd += by;
            }
        }
    }
}

void LyricTimeline::stretchLyricTempo(bool slower, int32_t songLength) {
    const int count = countLyric();
    if (count < 2) return;
    const double f = slower ? 1.0002 : 0.9998;
    arrLyric[0].timeEnd = arrLyric[0].timeBeg;
    const int64_t anchor = arrLyric[1].timeBeg;
    int64_t offset = 0;
    const int savedRounding = std::fegetround();
    std::fesetround(FE_TONEAREST);  // nearbyint then rounds a half to the even neighbour
    for (int i = 1; i < count; ++i) {
        TMyLyric& l = arrLyric[size_t(i)];
        const int64_t s = int64_t(std::nearbyint(double(l.timeBeg) * f));
        if (i == 1) offset = s - anchor;
        int64_t beg = std::clamp<int64_t>(s - offset, 0, 0xFFFFFFFFll);
        if (int64_t(arrLyric[size_t(i - 1)].timeBeg) > beg) beg = int64_t(arrLyric[size_t(i - 1)].timeBeg) + 2;
        // Without a loaded song there is no length to clamp to.
        if (songLength > 0 && beg >= songLength) beg = songLength - 1;
        l.timeBeg = uint32_t(beg);
        l.timeEnd = l.timeBeg;
    }
    std::fesetround(savedRounding);
}
