#include "tapsync.h"

#include "vocalsnap.h"

#include "textutil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

struct ReentryGuard {
    bool& flag;
    explicit ReentryGuard(bool& f) : flag(f) { flag = true; }
    ~ReentryGuard() { flag = false; }
};

void call(const std::function<void()>& f) {
    if (f) f();
}

}  // namespace

double keyEventAgeMs(uint64_t eventMs, double nowMs) {
    if (eventMs == 0 || nowMs < 0.0) return 0.0;
    // Both in 32-bit milliseconds, as the window system counts; a stamp of
    // whole ms stands for the middle of its millisecond.
    const double whole = std::floor(nowMs);
    const auto diff = int32_t(uint32_t(uint64_t(whole)) - uint32_t(eventMs));
    const double age = double(diff) + (nowMs - whole) - 0.5;
    // Not the monotonic clock: a stamp from the future, or older than any event
    // a running window still holds.
    if (age < -5.0 || age > 2000.0) return 0.0;
    return std::clamp(age, 0.0, kMaxKeyEventAgeMs);
}

double monotonicNowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

TapSync::TapSync(EditorState& state, TextLines& pane, SongClock& clock) : state_(state), pane_(pane), clock_(clock) {}

void TapSync::begin(TimelineEditKind kind, int first, int removed) {
    if (editHooks.editBegins) editHooks.editBegins(kind, first, removed);
}

void TapSync::end(TimelineEditKind kind, const TimelineChange& change) {
    if (editHooks.editEnded) editHooks.editEnded(kind, change);
}

QString TapSync::collapseSpaces(const QString& line) {
    QString out;
    out.reserve(line.size());
    for (QChar c : line) {
        if (c == u' ' && !out.isEmpty() && out.back() == u' ') continue;
        out.append(c);
    }
    return out;
}

TapSync::Split TapSync::takeNextSyllable(const QString& line) {
    const qsizetype e = line.indexOf(u'=');
    const qsizetype s = line.indexOf(u' ');
    Split out;
    if (e >= 0 && (s < 0 || s > e)) {
        out.token = line.left(e);
        out.rest = line.mid(e + 1, kMaxRest);
    } else if (s >= 0) {
        out.token = line.left(s + 1);
        out.rest = line.mid(s + 1, kMaxRest);
    } else {
        out.token = line;
    }
    return out;
}

std::optional<uint32_t> TapSync::previousTap() const {
    const LyricTimeline& lyrics = state_.lyrics;
    for (auto t = taps_.rbegin(); t != taps_.rend(); ++t) {
        for (int i = lyrics.findLyricIndex(t->timeBeg); i < lyrics.countLyric() && lyrics[i].timeBeg == t->timeBeg; ++i)
            if (lyrics[i].lyric == t->lyric) return t->timeBeg;
    }
    return std::nullopt;
}

int TapSync::insertTappedLyric(LyricTimeline& lyrics, const QString& token, int64_t t) {
    int i = 0;
    if (!lyrics.isEmpty()) {
        i = lyrics.findLyricIndex(t);
        const int a = i - 1;
        if (a >= 0 && t <= int64_t(lyrics[a].timeEnd)) t = int64_t(lyrics[a].timeEnd) + 1;
    }
    const uint32_t stamp = uint32_t(std::clamp<int64_t>(t, 0, 0xFFFFFFFFll));
    TMyLyric entry;
    entry.lyric = token;
    entry.lyric.replace(u'_', u' ');
    entry.timeBeg = entry.timeEnd = stamp;
    entry.left = (i % 2 == 0) ? LyricTimeline::kLeftEven : LyricTimeline::kLeftOdd;
    lyrics.arrLyric.insert(lyrics.arrLyric.begin() + i, std::move(entry));
    return i;
}

void TapSync::prepareSyncText(TextLines& pane) {
    if (pane.count() <= 1) return;
    // Blank lines go in one pass; no events are processed meanwhile, so nothing
    // can reach the pane or the timeline half-way through.
    for (int i = pane.count() - 1; i >= 0; --i)
        if (textutil::trimmed(pane.line(i)).isEmpty()) pane.removeLine(i);
    for (int i = 0; i < pane.count(); ++i) {
        const QString line = pane.line(i);
        if (!line.startsWith(u'/')) pane.setLine(i, u'/' + textutil::trimmed(line));
    }
}

void TapSync::returnToPane(TextLines& pane, const QString& L) {
    if (pane.count() == 0 || pane.line(0).startsWith(u'/')) {
        pane.insertLine(0, L);
        return;
    }
    const QString first = pane.line(0);
    const bool glue = (L.isEmpty() || L.back() != u' ') && (first.isEmpty() || first[0] != u' ');
    pane.setLine(0, L + (glue ? QStringLiteral("=") : QString()) + first);
}

void TapSync::StartSynhroButtonClick() {
    if (busy_) return;
    ReentryGuard guard(busy_);
    if (!state_.syncMode)
        switchOn();
    else
        switchOff();
}

void TapSync::switchOn() {
    ++session_;
    state_.syncMode = true;
    taps_.clear();
    if (setPaneReadOnly) setPaneReadOnly(true);
    // The whole text as it is, a trailing line break included: it comes back exactly.
    state_.savedText = pane_.text().split(u'\n');
    lastTapPosition_ = lastTapStamp_ = -1;
    prepareSyncText(pane_);
    if (state_.lyrics.countLyric() < 1) clock_.SetSongPosition(0);
    call(focusPane);
}

TimelineChange TapSync::switchOff() {
    state_.syncMode = false;
    if (setPaneReadOnly) setPaneReadOnly(false);
    pane_.setText(state_.savedText.join(u'\n'));
    state_.savedText.clear();
    LyricTimeline& lyrics = state_.lyrics;
    const int count = lyrics.countLyric();
    const int first = firstIndexChangedByEndPass(lyrics, count);
    TimelineChange change;
    if (first < count) {
        begin(TimelineEditKind::SyncEnd, first, count - first);
        lyrics.calcEndTimes(false);
        change = {first, count - first, count - first};
        end(TimelineEditKind::SyncEnd, change);
    }
    call(repaintTimeline);
    call(timelineChanged);
    return change;
}

bool TapSync::checkSyncEnd() {
    if (!pane_.text().isEmpty() && pane_.count() > 0) return false;
    if (state_.syncMode) switchOff();
    return true;
}

void TapSync::SendLyricButtonClick() {
    if (state_.songLength > 0) SendLyric();
}

bool TapSync::mKeyPress(int key, uint64_t eventMs) {
    if (!state_.syncMode || (key != 32 && key != 13)) return false;
    SendLyric(keyEventAgeMs(eventMs, monotonicNowMs()));
    return true;
}

TimelineChange TapSync::SendLyric(double agoMs) {
    if (!state_.syncMode || busy_) return {};
    ReentryGuard guard(busy_);
    // The position heard when the key was pressed, not the one the refresh
    // timer read up to a tick ago, nor the one heard once the window got to it.
    state_.playPosition = agoMs > 0.0 ? clock_.GetSongPositionAgo(agoMs) : clock_.GetSongPosition();
    if (checkSyncEnd()) return {};
    if (state_.playPosition <= 0) {
        call(tapIgnored);
        return {};
    }

    const QString line = collapseSpaces(textutil::trimmed(pane_.line(0)));
    const Split split = takeNextSyllable(line);
    TimelineChange change;
    // A full timeline takes no more taps; the syllable stays in the pane.
    if (!textutil::trimmed(split.token).isEmpty() && !state_.lyrics.isFull()) {
        LyricTimeline& lyrics = state_.lyrics;
        int64_t stamp = vocalsnap::tapStamp(state_.playPosition, tapDelayMs, lastTapPosition_, lastTapStamp_,
                                            snapOnsets, snapWindowMs);
        // Never before a tap of this session that is still on the timeline (the
        // heard position may step back; undo may have taken the last one away).
        if (const auto prev = previousTap()) stamp = std::max<int64_t>(stamp, int64_t(*prev) + 1);
        lastTapPosition_ = state_.playPosition;
        lastTapStamp_ = stamp;
        const int at = lyrics.findLyricIndex(stamp);
        begin(TimelineEditKind::Tap, at, 0);
        const int i = insertTappedLyric(lyrics, split.token, stamp);
        const TMyLyric& tapped = std::as_const(lyrics)[i];
        taps_.push_back(Tapped{tapped.timeBeg, tapped.lyric});
        change = {i, 0, 1};
        end(TimelineEditKind::Tap, change);
        if (split.rest.isEmpty())
            pane_.removeLine(0);
        else
            pane_.setLine(0, split.rest);
        call(repaintTimeline);
        call(timelineChanged);
    }
    checkSyncEnd();
    return change;
}

TimelineChange TapSync::stepBack() {
    LyricTimeline& lyrics = state_.lyrics;
    if (!state_.syncMode || busy_ || lyrics.countLyric() < 1) return {};
    ReentryGuard guard(busy_);
    const int last = lyrics.countLyric() - 1;
    const QString L = lyrics[last].lyric;
    begin(TimelineEditKind::StepBack, last, 1);
    returnToPane(pane_, L);
    lyrics.arrLyric.pop_back();
    const TimelineChange change{last, 1, 0};
    end(TimelineEditKind::StepBack, change);
    call(repaintTimeline);
    call(timelineChanged);
    return change;
}
