#pragma once
// Tap synchronisation: while the mode is on, each space or Enter moves the next
// syllable of the text pane onto the lyric timeline at the heard position.
#include "editorstate.h"
#include "songclock.h"
#include "textlines.h"
#include "timelinechange.h"
#include "vocalmarks.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// How long ago (ms) a key event stamped `eventMs` by the window system
// happened, `monotonicNowMs` being now on the monotonic clock. X11 and Wayland
// stamp input events with that clock in whole milliseconds (wrapping at 2^32);
// a stamp that is not on it (0, a test's counter, a clock of its own) gives 0,
// the event then counting as happening now. At most kMaxKeyEventAgeMs: an
// event older than that was held up by something other than the window, and is
// stamped as if it were that old.
constexpr double kMaxKeyEventAgeMs = 250.0;
double keyEventAgeMs(uint64_t eventMs, double monotonicNowMs);
// Now on the monotonic clock, in ms.
double monotonicNowMs();

class TapSync {
public:
    TapSync(EditorState& state, TextLines& pane, SongClock& clock);

    // What its owner (the editing session) does for the controller.
    std::function<void(bool readOnly)> setPaneReadOnly;  // read-only look: inactive-caption background
    std::function<void()> focusPane;
    std::function<void()> repaintTimeline;
    // The session turns it into its change signal (the views, the video window's SendLyric).
    std::function<void()> timelineChanged;
    // A tap that found nothing playing (the song stopped or never started):
    // no syllable moved, and the author is told so.
    std::function<void()> tapIgnored;
    TimelineEditHooks editHooks;

    // How a tap is stamped: the heard position minus the calibrated delay
    // (settings key tapDelay), never before the previous tap while the song
    // runs forward, then onto a vocal onset within ±snapWindowMs by the rule
    // of vocalsnap::snapTarget when snapOnsets is set.
    int tapDelayMs = 0;
    const VocalMarks* snapOnsets = nullptr;
    int64_t snapWindowMs = 80;

    // "старт" / Image1: switches the mode on or off.
    void StartSynhroButtonClick();
    // "перенос" / Image2: one transfer when a song is loaded.
    void SendLyricButtonClick();
    // Key press of the text pane and of the timeline's scroll box. key is the
    // character code (32 space, 13 Enter). Returns true when the key was used
    // and must not reach the pane. eventMs: the window system's time stamp of
    // the key event (QInputEvent::timestamp()); the tap is stamped with the
    // position heard at that moment (see keyEventAgeMs).
    bool mKeyPress(int key, uint64_t eventMs = 0);
    // SpeedButton2: takes the last transferred syllable back into the pane.
    void SpeedButton2Click() { stepBack(); }

    // One transfer. Stamped with the position heard at this moment, but never
    // before the syllable tapped last in this session (at least 1 ms after it):
    // the heard position can step back a little at a slowed tempo, and a tap
    // must not land before the one made before it. agoMs: how long ago the
    // key was pressed (the position heard then is used).
    TimelineChange SendLyric(double agoMs = 0.0);
    TimelineChange stepBack();
    // Ends the mode when the pane has run out of text; returns whether it did.
    bool checkSyncEnd();

    // Building blocks, public for the tests.
    static QString collapseSpaces(const QString& line);
    struct Split {
        QString token;
        QString rest;
    };
    static Split takeNextSyllable(const QString& line);
    static constexpr int kMaxRest = 1024;
    // Inserts at t keeping the time order; returns the index used.
    static int insertTappedLyric(LyricTimeline& lyrics, const QString& token, int64_t t);
    // Removes blank lines and puts "/" before every line (texts of two lines or more).
    static void prepareSyncText(TextLines& pane);
    // Puts the syllable L back on top of the pane as the step back does: a line
    // of its own before a line that begins with "/" (or in an empty pane),
    // otherwise in front of the first line, joined by "=" inside a word.
    static void returnToPane(TextLines& pane, const QString& L);

    // Counts the sessions of the mode: a new number each time it is switched on.
    int session() const { return session_; }

private:
    void switchOn();
    TimelineChange switchOff();
    void begin(TimelineEditKind kind, int first, int removed);
    void end(TimelineEditKind kind, const TimelineChange& change);

    // Start time of the syllable tapped last in this session that is still on
    // the timeline as it was tapped (an undone, stepped-back or moved tap no
    // longer counts, and the one before it does again).
    std::optional<uint32_t> previousTap() const;

    EditorState& state_;
    TextLines& pane_;
    SongClock& clock_;
    bool busy_ = false;  // refuses re-entry from events handled inside a callback
    int64_t lastTapPosition_ = -1, lastTapStamp_ = -1;
    int session_ = 0;
    struct Tapped {
        uint32_t timeBeg;
        QString lyric;
    };
    std::vector<Tapped> taps_;  // this session's taps, in order
};
