#include "timelineeditor.h"

#include "textutil.h"
#include "vocalsnap.h"

#include <algorithm>

namespace {

uint32_t toTime(int64_t t) { return uint32_t(std::clamp<int64_t>(t, 0, 0xFFFFFFFFll)); }

int32_t leftFor(int index) { return (index % 2 == 0) ? LyricTimeline::kLeftEven : LyricTimeline::kLeftOdd; }

}  // namespace

TimelineEditor::TimelineEditor(EditorState& state, SongClock& clock) : state_(state), clock_(clock) {}

void TimelineEditor::begin(TimelineEditKind kind, int first, int removed) {
    if (editHooks.editBegins) editHooks.editBegins(kind, first, removed);
}

TimelineChange TimelineEditor::end(TimelineEditKind kind, TimelineChange change) {
    if (editHooks.editEnded) editHooks.editEnded(kind, change);
    return change;
}

void TimelineEditor::repaint() {
    if (repaintTimeline) repaintTimeline();
}

void TimelineEditor::changed() {
    repaint();
    if (timelineChanged) timelineChanged();
}

void TimelineEditor::PBoxMouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    LyricTimeline& lyrics = state_.lyrics;
    state_.dragIndex = -1;
    int64_t t = int64_t(y) * state_.msPerPixel;
    if (t > state_.songLength) t = state_.songLength;
    state_.clickTime = int32_t(t);

    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if ((shift || ctrl || alt) && x >= kTextLeft) {
        if (lyrics.countLyric() < 1) return;
        if (alt) {
            copyBlockMenuClick();
        } else {
            const int i = lyrics.findLyricIndex(t);
            if (shift && ctrl) {
                state_.blockBegin = i;
                state_.blockEnd = lyrics.countLyric() - 1;
            } else if (ctrl) {
                state_.blockEnd = std::max(i - 1, 0);
            } else {
                state_.blockBegin = i;
            }
            if (state_.blockBegin > state_.blockEnd) state_.blockEnd = state_.blockBegin;
        }
        repaint();
        return;
    }
    if (button == Qt::RightButton) {
        if (lyrics.countLyric() >= 1) state_.popupIndex = lyrics.findLyricIndex(t);
        return;
    }
    if (x < kSeekRight) {
        clock_.SetSongPosition(int32_t(t));
        return;
    }
    if (lyrics.countLyric() < 1) return;
    const int k = lyrics.lyricIndexAbove(t);
    if (ctrl && x >= kStripLeft && x <= kStripRight) {
        setEndTime(k, t);
        return;
    }
    const int64_t beg = lyrics[k].timeBeg;
    if (t < beg || t - beg < kGrabRange) {
        state_.dragIndex = k;
        state_.dragY = y;
        dragFree_ = lyrics[k].timeBeg;
        repaint();
    }
}

TimelineChange TimelineEditor::setEndTime(int k, int64_t t) {
    LyricTimeline& lyrics = state_.lyrics;
    if (k + 1 < lyrics.countLyric() && t >= int64_t(lyrics[k + 1].timeBeg)) t = int64_t(lyrics[k + 1].timeBeg) - 1;
    begin(TimelineEditKind::SetEnd, k, 1);
    lyrics[k].timeEnd = toTime(t);
    const TimelineChange change = end(TimelineEditKind::SetEnd, {k, 1, 1});
    changed();
    return change;
}

TimelineChange TimelineEditor::PBoxMouseMove(int /*x*/, int y, Qt::KeyboardModifiers modifiers) {
    LyricTimeline& lyrics = state_.lyrics;
    const int count = lyrics.countLyric();
    if (count < 1 || state_.dragIndex < 0 || state_.dragIndex >= count) return {};
    int64_t d = (int64_t(y) - state_.dragY) * state_.msPerPixel;
    const bool snap = snapOnsets && !modifiers.testFlag(Qt::ShiftModifier);
    if (snap) {
        // The free position follows the mouse; the syllable goes to an onset
        // within a few pixels of it when one is clearly the best there.
        dragFree_ += d;
        state_.dragY = y;
        int64_t target = dragFree_;
        const int64_t reach = int64_t(vocalsnap::kDragSnapPixels) * std::max(1, state_.msPerPixel);
        if (const auto o = vocalsnap::snapTarget(*snapOnsets, dragFree_, reach)) target = *o;
        d = target - int64_t(lyrics[state_.dragIndex].timeBeg);
    }
    if (d == 0) return {};

    int first = state_.dragIndex;
    int last = state_.dragIndex;
    if (state_.blockBegin >= 0 && state_.blockEnd >= 0 && state_.blockBegin <= state_.dragIndex &&
        state_.dragIndex <= state_.blockEnd) {
        // A block marked before the timeline shrank moves only its existing part.
        first = state_.blockBegin;
        last = std::min(state_.blockEnd, count - 1);
    }
    d = limitStep(first, last, d);
    if (snap && d == 0) return {};

    const bool follower = last + 1 < count;
    const int n = last - first + 1 + (follower ? 1 : 0);
    begin(TimelineEditKind::Drag, first, n);
    for (int i = first; i <= last; ++i) {
        TMyLyric& l = lyrics[i];
        l.timeBeg = toTime(int64_t(l.timeBeg) + d);
        l.timeEnd = toTime(int64_t(l.timeEnd) + d);
    }
    if (follower && lyrics[last + 1].timeEnd < lyrics[last + 1].timeBeg)
        lyrics[last + 1].timeEnd = lyrics[last + 1].timeBeg;
    const TimelineChange change = end(TimelineEditKind::Drag, {first, n, n});
    state_.dragY = y;
    if (!snap) dragFree_ = lyrics[state_.dragIndex].timeBeg;
    changed();
    return change;
}

int64_t TimelineEditor::limitStep(int first, int last, int64_t d) const {
    const LyricTimeline& lyrics = state_.lyrics;
    const int count = lyrics.countLyric();
    const int edge = d < 0 ? first : last;
    if (d < 0) {
        const int64_t limit = edge > 0 ? int64_t(lyrics[edge - 1].timeEnd) : 0;
        if (limit >= int64_t(lyrics[edge].timeBeg) + d) d = limit - int64_t(lyrics[edge].timeBeg) + 1;
    } else if (d > 0) {
        const int64_t limit = edge < count - 1 ? int64_t(lyrics[edge + 1].timeBeg) : int64_t(state_.songLength);
        if (limit <= int64_t(lyrics[edge].timeEnd) + d) d = limit - int64_t(lyrics[edge].timeEnd) - 1;
    }
    return d;
}

TimelineChange TimelineEditor::alignToVocalMenuClick(const VocalMarks& onsets, int64_t window) {
    LyricTimeline& lyrics = state_.lyrics;
    const int count = lyrics.countLyric();
    if (count < 1 || onsets.empty()) return {};
    int first = 0, last = count - 1;
    if (state_.blockBegin >= 0 && state_.blockEnd >= 0) {
        first = std::min(state_.blockBegin, count - 1);
        last = std::min(state_.blockEnd, count - 1);
        if (first > last) return {};
    }
    // The end of the syllable before the range may be cut as well.
    const int from = std::max(first - 1, 0);
    const int n = last - from + 1;
    begin(TimelineEditKind::AlignVocal, from, n);
    const int moved = vocalsnap::alignToOnsets(lyrics, first, last, onsets, window);
    const TimelineChange change =
        end(TimelineEditKind::AlignVocal, moved > 0 ? TimelineChange{from, n, n} : TimelineChange{});
    if (moved > 0) changed();
    return change;
}

void TimelineEditor::selectPrevious() {
    const int count = state_.lyrics.countLyric();
    if (count < 1) return;
    int& s = state_.selectedIndex;
    if (s < 0 || s >= count)
        s = std::max(0, state_.lyrics.findLyricIndex(state_.playPosition) - 1);
    else if (s > 0)
        --s;
    repaint();
}

void TimelineEditor::selectNext() {
    const int count = state_.lyrics.countLyric();
    if (count < 1) return;
    int& s = state_.selectedIndex;
    if (s < 0 || s >= count)
        s = std::min(count - 1, state_.lyrics.findLyricIndex(state_.playPosition));
    else if (s < count - 1)
        ++s;
    repaint();
}

TimelineChange TimelineEditor::nudgeSelected(int64_t deltaMs) {
    LyricTimeline& lyrics = state_.lyrics;
    const int i = state_.selectedIndex;
    if (state_.syncMode || i < 0 || i >= lyrics.countLyric() || deltaMs == 0) return {};
    const int64_t d = limitStep(i, i, deltaMs);
    if (d == 0 || (d < 0) != (deltaMs < 0)) return {};  // against a neighbour: stays
    const bool follower = i + 1 < lyrics.countLyric();
    const int n = 1 + (follower ? 1 : 0);
    begin(TimelineEditKind::Nudge, i, n);
    lyrics[i].timeBeg = toTime(int64_t(lyrics[i].timeBeg) + d);
    lyrics[i].timeEnd = toTime(int64_t(lyrics[i].timeEnd) + d);
    if (follower && lyrics[i + 1].timeEnd < lyrics[i + 1].timeBeg) lyrics[i + 1].timeEnd = lyrics[i + 1].timeBeg;
    const TimelineChange change = end(TimelineEditKind::Nudge, {i, n, n});
    changed();
    return change;
}

std::optional<int64_t> TimelineEditor::playFromSelected() const {
    const int i = state_.selectedIndex;
    if (i < 0 || i >= state_.lyrics.countLyric()) return std::nullopt;
    return std::max<int64_t>(0, int64_t(state_.lyrics[i].timeBeg) - 1000);
}

std::optional<std::pair<int64_t, int64_t>> TimelineEditor::selectedLineRange() const {
    const LyricTimeline& lyrics = state_.lyrics;
    const int count = lyrics.countLyric();
    const int i = state_.selectedIndex;
    if (i < 0 || i >= count) return std::nullopt;
    auto startsLine = [&](int k) {
        const QString& t = lyrics[k].lyric;
        return !t.isEmpty() && (t[0] == u'/' || t[0] == u'\\');
    };
    int a = i;
    while (a > 0 && !startsLine(a)) --a;
    int b = i + 1;
    while (b < count && !startsLine(b)) ++b;
    const int64_t start = lyrics[a].timeBeg;
    int64_t end = b < count ? int64_t(lyrics[b].timeBeg)
                            : int64_t(std::max(lyrics[count - 1].timeEnd, lyrics[count - 1].timeBeg));
    if (end <= start) end = start + 1;
    return std::make_pair(start, end);
}

void TimelineEditor::PBoxMouseUp(int, int, Qt::MouseButton, Qt::KeyboardModifiers) {
    state_.dragIndex = -1;
    state_.dragY = -1;
    repaint();
}

void TimelineEditor::menuBeginBlockClick() {
    state_.blockBegin = state_.popupIndex;
    if (state_.blockEnd < state_.popupIndex) state_.blockEnd = state_.popupIndex;
    repaint();
}

void TimelineEditor::menuEndBlockClick() {
    if (state_.popupIndex > 0) --state_.popupIndex;
    state_.blockEnd = state_.popupIndex;
    if (state_.blockEnd < state_.blockBegin) state_.blockBegin = state_.blockEnd;
    repaint();
}

void TimelineEditor::menuBeginEndClick() {
    state_.blockBegin = state_.popupIndex;
    state_.blockEnd = state_.lyrics.countLyric() - 1;
    repaint();
}

void TimelineEditor::selectAllMenuClick() {
    state_.blockBegin = 0;
    state_.blockEnd = state_.lyrics.countLyric() - 1;
    repaint();
}

void TimelineEditor::menuCancelBlockClick() {
    state_.blockBegin = state_.blockEnd = -1;
    repaint();
}

int TimelineEditor::checkedPopupIndex() {
    if (state_.popupIndex > state_.lyrics.countLyric())
        state_.popupIndex = state_.lyrics.findLyricIndex(state_.clickTime);
    return state_.popupIndex;
}

TimelineChange TimelineEditor::addLyricMenuClick() {
    LyricTimeline& lyrics = state_.lyrics;
    const int p = checkedPopupIndex();
    if (p < 1 || !inputText || lyrics.isFull()) return {};
    const QString text = inputText(QStringLiteral("Добавление лирики"), QStringLiteral("Введите текст:"), QString());
    if (textutil::trimmed(text).isEmpty()) return {};
    const int count = lyrics.countLyric();
    begin(TimelineEditKind::AddLyric, p, count - p);
    TMyLyric entry;
    entry.lyric = text;
    entry.timeBeg = entry.timeEnd = toTime(state_.clickTime);
    entry.left = leftFor(p);
    lyrics.arrLyric.insert(lyrics.arrLyric.begin() + p, std::move(entry));
    for (int i = p + 1; i <= count; ++i) lyrics[i].left = leftFor(i);
    const TimelineChange change = end(TimelineEditKind::AddLyric, {p, count - p, count - p + 1});
    changed();
    return change;
}

TimelineChange TimelineEditor::editLyricMenuClick() {
    LyricTimeline& lyrics = state_.lyrics;
    const int p = checkedPopupIndex();
    if (p < 1 || !inputText) return {};
    const QString text =
        inputText(QStringLiteral("Редактирование лирики"), QStringLiteral("Введите текст:"), lyrics[p - 1].lyric);
    TimelineChange change;
    if (!textutil::trimmed(text).isEmpty()) {
        begin(TimelineEditKind::EditLyric, p - 1, 1);
        lyrics[p - 1].lyric = text;
        change = end(TimelineEditKind::EditLyric, {p - 1, 1, 1});
    }
    changed();
    return change;
}

namespace {

// deleteLyricRange(a, b) with the range it changes: the removed entries and,
// through the end-time pass, everything after them (their `left` alternates
// anew) and anything before them that the pass repairs.
TimelineChange deleteRange(LyricTimeline& lyrics, int a, int b, TimelineEditKind kind, const TimelineEditHooks& hooks,
                           const std::function<void()>& settle = {}) {
    const int count = lyrics.countLyric();
    if (a < 0 || b < a || b >= count) return {};
    const int first = std::min(a, firstIndexChangedByEndPass(lyrics, a));
    if (hooks.editBegins) hooks.editBegins(kind, first, count - first);
    lyrics.deleteLyricRange(a, b);
    if (settle) settle();  // what the command changes besides the entries, reported with them
    const TimelineChange change{first, count - first, lyrics.countLyric() - first};
    if (hooks.editEnded) hooks.editEnded(kind, change);
    return change;
}

}  // namespace

TimelineChange TimelineEditor::deleteLyricMenuClick() {
    TimelineChange change;
    if (state_.popupIndex >= 1)
        change = deleteRange(state_.lyrics, state_.popupIndex - 1, state_.popupIndex - 1, TimelineEditKind::DeleteLyric,
                             editHooks);
    changed();
    return change;
}

TimelineChange TimelineEditor::deleteBlockMenuClick() {
    TimelineChange change;
    if (state_.blockBegin >= 0 && state_.blockEnd >= 0)
        change = deleteRange(state_.lyrics, state_.blockBegin, state_.blockEnd, TimelineEditKind::DeleteBlock,
                             editHooks, [this] { state_.blockBegin = state_.blockEnd = -1; });
    state_.blockBegin = state_.blockEnd = -1;
    changed();
    return change;
}

TimelineChange TimelineEditor::copyBlockMenuClick() {
    LyricTimeline& lyrics = state_.lyrics;
    const int count = lyrics.countLyric();
    const int bb = state_.blockBegin;
    const int be = state_.blockEnd;
    TimelineChange change;
    if (count >= 1 && bb >= 0 && be >= bb && be < count) {
        const int e = lyrics.lyricIndexAbove(state_.clickTime);
        const int first = std::min(e + 1, firstIndexChangedByEndPass(lyrics, e + 1));
        begin(TimelineEditKind::CopyBlock, first, count - first);
        if (lyrics.copyLyricBlock(bb, be, state_.clickTime, state_.songLength, state_.blockBegin, state_.blockEnd))
            change = {first, count - first, lyrics.countLyric() - first};
        end(TimelineEditKind::CopyBlock, change);
    }
    changed();
    return change;
}

TimelineChange TimelineEditor::menuClearLyricClick() {
    LyricTimeline& lyrics = state_.lyrics;
    TimelineChange change;
    if (!lyrics.isEmpty()) {
        begin(TimelineEditKind::ClearLyric, 0, lyrics.countLyric());
        change = {0, lyrics.countLyric(), 0};
        lyrics.clearLyric();
        // A block of an empty timeline would mark the next syllables tapped.
        state_.blockBegin = state_.blockEnd = -1;
        end(TimelineEditKind::ClearLyric, change);
    } else {
        state_.blockBegin = state_.blockEnd = -1;
    }
    changed();
    return change;
}
