// Undo and redo of the timeline through the real commands: after every step
// of a sequence the timeline must equal the one rebuilt by replaying, from the
// start, only the commands that are still in effect.
#include "editortestsupport.h"
#include "tapsync.h"
#include "textlines.h"
#include "timelineeditor.h"
#include "timelinehistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

// Fixture joining one EditorState to the timeline editor, the tap-sync pane and the history, with
// editor and sync reading the one fake clock; ed and sync are built from state, pane and clock,
// which are declared above them.
struct Fx {
    EditorState state;
    StringListLines pane;
    FakeClock clock;
    TimelineEditor ed{state, clock};
    TapSync sync{state, pane, clock};
    TimelineHistory history;
    // Queued replies for the editor's text prompt: each prompt takes the first reply, and with
    // none queued the prompt returns the text it offered, unchanged.
    QStringList answers;

    // The song length and 10 ms per pixel set here are what yOf and the pixel arguments of the ops
    // convert with; for example 2300 ms falls on row 230.
    explicit Fx(TimelineHistory::Limits limits = {}) : history(state, limits) {
        state.songLength = 100000;
        state.msPerPixel = 10;
        ed.inputText = [this](const QString&, const QString&, const QString& text) {
            return answers.isEmpty() ? text : answers.takeFirst();
        };
        // Both editing paths report through the history's hooks, so a change made by the editor or
        // by tap sync can become a step.
        ed.editHooks = history.hooks();
        sync.editHooks = history.hooks();
    }
    // The whole-timeline commands of the window, recorded the way it records them.
    void whole(const QString& label, const std::function<void()>& command) {
        // The command runs between beginWhole and endWhole, which bracket it as one labelled step;
        // the test of whole-timeline steps shows that a command changing nothing leaves no step.
        history.beginWhole(label);
        command();
        history.endWhole();
    }
};

void seed(Fx& f) {
    // Eight syllables as text, begin and end in ms, some with equal begin and end; the times the
    // ops below click at (1200, 2100, 3100, 3300 and so on) fall between these begin times.
    fillTimeline(f.state.lyrics, {{u"/при", 1000, 1300},
                                  {u"вет ", 1400, 1400},
                                  {u"мир", 2000, 2500},
                                  {u"/дом", 3000, 3000},
                                  {u"и ", 3600, 3900},
                                  {u"сад", 4200, 4200},
                                  {u"/ночь ", 6000, 6000},
                                  {u"тишь", 7000, 7800}});
}

// A scripted command: run performs it on a fixture, and bb/be give a block selection that Runner
// applies before run; run itself never sets them, so tests that call run directly set the
// selection by hand.
struct Op {
    std::string name;
    std::function<void(Fx&)> run;
    // Block selection made before the command (a gesture, not a step); -2: as it is.
    int bb = -2, be = -2;
};

// Pixel row of syllable i's begin time, by integer division: 1400 ms at 10 ms per pixel gives row
// 140.
int yOf(const Fx& f, int i) { return int(f.state.lyrics[i].timeBeg) / f.state.msPerPixel; }

// Puts the token as the pane's first line, followed by one more line, sets the clock to at and
// sends the lyric in sync mode.
Op tap(const char16_t* token, int32_t at) {
    return {"tap", [=](Fx& f) {
                f.state.syncMode = true;
                f.pane.setText(QString::fromUtf16(token) + QStringLiteral("\n/дальше"));
                f.clock.position = at;
                f.sync.SendLyric();
            }};
}
// Presses SpeedButton2Click in sync mode with a single line in the pane; whatever it does to the
// timeline is checked only against the replay.
Op stepBack() {
    return {"stepBack", [](Fx& f) {
                f.state.syncMode = true;
                f.pane.setText(QStringLiteral("/дальше"));
                f.sync.SpeedButton2Click();
            }};
}
// Presses StartSynhroButtonClick in sync mode; like every op, it is checked only against the
// replay.
Op syncEnd() {
    return {"syncEnd", [](Fx& f) {
                f.state.syncMode = true;
                f.sync.StartSynhroButtonClick();
            }};
}
// Press on syllable i, move in several steps by dy pixels in all, release.
Op drag(int i, std::vector<int> dys, int bb = -1, int be = -1) {
    return {"drag",
            [=](Fx& f) {
                // With an empty timeline the random test passes k = 0, so this guard makes the op
                // a no-op; Runner::command then expects no step and an unchanged timeline.
                if (i >= f.state.lyrics.countLyric()) return;
                int y = yOf(f, i);
                f.ed.PBoxMouseDown(100, y, Qt::LeftButton, Qt::NoModifier);
                // y accumulates the moves: for syllable 2 at 2000 ms the press is on row 200, the
                // moves go to 203, 207 and 205, and the release is on 205.
                for (int dy : dys) f.ed.PBoxMouseMove(100, y += dy);
                f.ed.PBoxMouseUp(100, y, Qt::LeftButton);
                // Closing the group after the release ends the gesture, which the script "dUR"
                // checks is a single step.
                f.history.closeGroup();
            },
            bb, be};
}
Op setEnd(int32_t at) {
    // Control-click at column 55 on the row of at; 2300 ms gives row 230.
    return {"setEnd",
            [=](Fx& f) { f.ed.PBoxMouseDown(55, at / f.state.msPerPixel, Qt::LeftButton, Qt::ControlModifier); }};
}
Op popup(const char* name, int32_t at, std::function<void(Fx&)> command, const char16_t* answer = nullptr) {
    // Right-click on the row of at, then the menu command; the answer, if any, is the only queued
    // reply, and the queue is emptied afterwards so an untaken reply cannot reach a later prompt.
    return {name, [=](Fx& f) {
                f.ed.PBoxMouseDown(100, at / f.state.msPerPixel, Qt::RightButton, Qt::NoModifier);
                if (answer) f.answers = QStringList{QString::fromUtf16(answer)};
                command(f);
                f.answers.clear();
            }};
}
Op addLyric(int32_t at, const char16_t* text) {
    return popup(
        "add", at, [](Fx& f) { f.ed.addLyricMenuClick(); }, text);
}
Op editLyric(int32_t at, const char16_t* text) {
    return popup(
        "edit", at, [](Fx& f) { f.ed.editLyricMenuClick(); }, text);
}
Op deleteLyric(int32_t at) {
    return popup("delete", at, [](Fx& f) { f.ed.deleteLyricMenuClick(); });
}
Op copyBlock(int bb, int be, int32_t at) {
    return {"copyBlock",
            [=](Fx& f) {
                // clickTime is set directly instead of by a click; the block to copy is the
                // selection that Runner applies from bb and be.
                f.state.clickTime = at;
                f.ed.copyBlockMenuClick();
            },
            bb, be};
}
Op deleteBlock(int bb, int be) {
    // Acts only on the current selection, which Runner sets from bb and be before run.
    return {"deleteBlock", [=](Fx& f) { f.ed.deleteBlockMenuClick(); }, bb, be};
}
Op clearAll() {
    return {"clear", [](Fx& f) { f.ed.menuClearLyricClick(); }};
}
Op wholeOp(const char* name, std::function<void(LyricTimeline&, int32_t)> command) {
    // The name becomes the step's label; the inner lambda captures f by reference, and only for
    // the duration of the call.
    return {name,
            [=](Fx& f) { f.whole(QString::fromLatin1(name), [&] { command(f.state.lyrics, f.state.songLength); }); }};
}
Op clearEnds() {
    return wholeOp("clearEnds", [](LyricTimeline& l, int32_t) { l.clearEndTimes(); });
}
Op recalcEnds() {
    return wholeOp("recalcEnds", [](LyricTimeline& l, int32_t) { l.calcEndTimes(true); });
}
Op stretch(bool slower) {
    return wholeOp(slower ? "slower" : "faster",
                   [=](LyricTimeline& l, int32_t len) { l.stretchLyricTempo(slower, len); });
}
Op load(std::vector<Syl> syls) {
    // syls is captured by value so the live run and every replay refill the same syllables.
    return wholeOp("load", [=](LyricTimeline& l, int32_t) {
        fillTimeline(l, syls);
        l.calcEndTimes(false);
    });
}

// Runs a sequence of commands, undos ('U') and redos ('R') and checks after
// each item that the timeline equals the replay of the commands in effect,
// and that undo/redo give back the block selection of the step.
class Runner {
public:
    // start_ is kept so that check can rebuild a fresh fixture from the same starting point; live_
    // gets it once here.
    explicit Runner(std::function<void(Fx&)> start, TimelineHistory::Limits limits = {})
        : start_(std::move(start)), live_(limits) {
        start_(live_);
    }
    // Selection before and after the step: undo must give back the before pair, redo the after
    // pair.
    struct Applied {
        Op op;
        int bbBefore, beBefore, bbAfter, beAfter;
    };

    void command(const Op& op) {
        // -2 leaves the selection as it is; any other pair is applied before the counts are read,
        // so the gesture is not part of the step.
        if (op.bb != -2) {
            live_.state.blockBegin = op.bb;
            live_.state.blockEnd = op.be;
        }
        const int before = live_.history.undoCount();
        const int redoBefore = live_.history.redoCount();
        const int bb = live_.state.blockBegin, be = live_.state.blockEnd;
        const LyricTimeline was = live_.state.lyrics;
        op.run(live_);
        // Block gestures of an op are not steps; the step starts from them.
        if (live_.history.undoCount() > before || live_.history.redoCount() < redoBefore) {
            EXPECT_EQ(live_.history.redoCount(), 0) << op.name;
            applied_.push_back({op, bb, be, live_.state.blockBegin, live_.state.blockEnd});
            redo_.clear();
        } else {
            // An op that made no step must leave the timeline exactly as it was.
            EXPECT_EQ(live_.state.lyrics, was) << op.name << " changed the timeline but made no step";
        }
        check(op.name);
    }
    void undo() {
        // The history's answer must match whether the script still has applied steps, so undoing
        // past the start must return false.
        const bool did = live_.history.undo();
        EXPECT_EQ(did, !applied_.empty());
        if (did) {
            redo_.push_back(applied_.back());
            applied_.pop_back();
            EXPECT_EQ(live_.state.blockBegin, redo_.back().bbBefore);
            EXPECT_EQ(live_.state.blockEnd, redo_.back().beBefore);
        }
        check("undo");
    }
    void redo() {
        // Mirror of undo: the step returns from the redo list and the selection must be the one
        // the step left.
        const bool did = live_.history.redo();
        EXPECT_EQ(did, !redo_.empty());
        if (did) {
            applied_.push_back(redo_.back());
            redo_.pop_back();
            EXPECT_EQ(live_.state.blockBegin, applied_.back().bbAfter);
            EXPECT_EQ(live_.state.blockEnd, applied_.back().beAfter);
        }
        check("redo");
    }
    void check(const std::string& what) {
        // Rebuilt from scratch each time, and only the commands still in effect are replayed, in
        // order, so the live timeline is compared with a history-free result.
        Fx replay;
        start_(replay);
        for (const Applied& a : applied_) {
            // Each command starts from the selection it had when it was given.
            replay.state.blockBegin = a.bbBefore;
            replay.state.blockEnd = a.beBefore;
            a.op.run(replay);
        }
        // Texts, times and left columns are compared in three separate checks of their own
        // projections of the timeline.
        EXPECT_EQ(textsOf(live_.state.lyrics), textsOf(replay.state.lyrics)) << "after " << what << " #" << ++n_;
        EXPECT_EQ(timesOf(live_.state.lyrics), timesOf(replay.state.lyrics)) << "after " << what << " #" << n_;
        EXPECT_EQ(leftsOf(live_.state.lyrics), leftsOf(replay.state.lyrics)) << "after " << what << " #" << n_;
        // Both side counts must equal the script's lists, so a step can be neither lost nor added.
        EXPECT_EQ(live_.history.undoCount(), int(applied_.size()));
        EXPECT_EQ(live_.history.redoCount(), int(redo_.size()));
    }
    Fx& live() { return live_; }
    size_t applied() const { return applied_.size(); }

private:
    std::function<void(Fx&)> start_;
    Fx live_;
    std::vector<Applied> applied_, redo_;
    int n_ = 0;
};

}  // namespace

TEST(TimelineHistory, SequencesOfCommandsUndosAndRedosMatchTheReplay) {
    // Commands are given by letter, 'U' undoes and 'R' redoes.
    const std::map<char, Op> ops = {
        {'t', tap(u"ла", 5000)},
        {'T', tap(u"/ла_ла", 500)},  // before every syllable: all later columns flip
        {'b', stepBack()},
        {'s', syncEnd()},
        {'d', drag(2, {3, 4, -2})},
        {'D', drag(4, {-5, -5, -5}, 3, 5)},  // a selected block
        {'e', setEnd(2300)},
        {'a', addLyric(3300, u"новый ")},
        {'A', addLyric(1200, u"/начало")},
        {'E', editLyric(3100, u"/Дом")},
        {'x', deleteLyric(2100)},
        {'c', copyBlock(0, 2, 9000)},
        {'X', deleteBlock(1, 3)},
        {'C', clearAll()},
        {'z', clearEnds()},
        {'r', recalcEnds()},
        {'+', stretch(true)},
        {'-', stretch(false)},
        {'L', load({{u"/раз ", 500, 500}, {u"два", 900, 900}})},
    };
    // A script is a string of op letters plus U and R; spaces are skipped and only separate parts
    // for reading, as in "dUR dDUURR".
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"taps undone and redone", "ttTUURRU"},        {"drag is one step", "dUR dDUURR"},
        {"add edit delete", "aEAxUUUURRRR"},           {"blocks", "cXUURRUcU"},
        {"whole-timeline commands", "z+-rUUUURRRR"},   {"clear and load", "CULUURR"},
        {"new command drops the redo side", "adUUeR"}, {"step back and end of sync", "tTbsUUURRR"},
        {"undo past the start does nothing", "eUUUR"}, {"everything", "tTdDeaAExcXz+-rsbLCUUUUUUUUUUUUURRRRRRRURUUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh Runner seeded with the same eight syllables.
        Runner run(seed);
        for (const char* p = c.script; *p; ++p) {
            if (*p == ' ') continue;
            if (*p == 'U')
                run.undo();
            else if (*p == 'R')
                run.redo();
            else
                run.command(ops.at(*p));
        }
    }
}

TEST(TimelineHistory, RandomSequencesMatchTheReplay) {
    // A fixed seed makes the six rounds of sixty items reproducible.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Runner run(seed);
        for (int i = 0; i < 60; ++i) {
            // The pool is rebuilt on every item from the current count so that indices and ranges
            // fit the timeline as it is now; with n = 0, k is 0 and min(n - 1, ...) gives -1.
            const int n = run.live().state.lyrics.countLyric();
            const int32_t t = int32_t(rng() % 12000);
            const int k = n > 0 ? int(rng() % unsigned(n)) : 0;
            std::vector<Op> pool = {
                tap(u"ра ", t + 1),
                drag(k, {int(rng() % 40) - 20, int(rng() % 40) - 20}),
                drag(k, {int(rng() % 30) - 15}, std::max(0, k - 1), std::min(n - 1, k + 1)),
                setEnd(t),
                addLyric(t, u"вставка"),
                editLyric(t, u"правка"),
                deleteLyric(t),
                copyBlock(std::max(0, k - 1), k, t),
                deleteBlock(k, std::min(n - 1, k + int(rng() % 3))),
                clearEnds(),
                recalcEnds(),
                stretch(rng() % 2 == 0),
            };
            // pick lies in [0, pool.size() + 3): values below the pool size are commands, the next
            // two undo and the last redoes, so undo comes twice as often as redo.
            const unsigned pick = rng() % (unsigned(pool.size()) + 3);
            if (pick < pool.size())
                run.command(pool[pick]);
            else if (pick == pool.size() + 2)
                run.redo();
            else
                run.undo();
            // A failure ends the whole test rather than piling up errors on a timeline that has
            // already diverged.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TimelineHistory, CaptionsNameTheStepOnEachSide) {
    Fx f;
    seed(f);
    EXPECT_FALSE(f.history.canUndo());
    EXPECT_TRUE(f.history.undoLabel().isEmpty());
    drag(1, {5}).run(f);
    EXPECT_EQ(f.history.undoLabel(), QStringLiteral("перемещение слога"));
    // Set by hand because run does not apply an op's bb and be.
    f.state.blockBegin = 3;
    f.state.blockEnd = 5;
    drag(4, {5}).run(f);
    EXPECT_EQ(f.history.undoLabel(), QStringLiteral("перемещение блока"));
    deleteLyric(2100).run(f);
    EXPECT_EQ(f.history.undoLabel(), QStringLiteral("удаление лирики"));
    f.history.undo();
    EXPECT_EQ(f.history.undoLabel(), QStringLiteral("перемещение блока"));
    EXPECT_EQ(f.history.redoLabel(), QStringLiteral("удаление лирики"));
}

namespace {

// Syllables 100 ms apart from 1000 ms, each 50 ms long, every seventh starting with '/', with
// columns from TimelineHistory::leftFor so they agree with the history's own layout; i = 7 gives
// "/ла" at 1700 to 1750.
void fillLarge(Fx& f, int count) {
    auto& arr = f.state.lyrics.arrLyric;
    arr.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        arr[size_t(i)].lyric = (i % 7 == 0) ? QStringLiteral("/ла") : QStringLiteral("ла ");
        arr[size_t(i)].timeBeg = uint32_t(i) * 100 + 1000;
        arr[size_t(i)].timeEnd = arr[size_t(i)].timeBeg + 50;
        arr[size_t(i)].left = TimelineHistory::leftFor(i);
    }
    f.state.songLength = count * 100 + 10000;
}

}  // namespace

TEST(TimelineHistory, SingleSyllableStepsOnALargeTimelineKeepOnlyWhatChanged) {
    // 300 single-syllable edits spread over 99 500 syllables (near the limit,
    // with room for the additions): drags, end settings, text edits,
    // additions and deletions (the last two re-alternate every later column,
    // which must not be stored).
    Fx f;
    fillLarge(f, 99500);
    const LyricTimeline original = f.state.lyrics;
    f.answers.clear();
    for (int s = 0; s < 300; ++s) {
        // k stays within 10..99009, below the count here; s = 1 gives 341.
        const int k = (s * 331) % 99000 + 10;
        // Inside the syllable's grab range and in the gap after its end.
        const int32_t at = int32_t(f.state.lyrics[k].timeBeg) + 70;
        switch (s % 5) {
        case 0: drag(k, {2, 1}).run(f); break;
        // Ten ms before at, so 2060 in that example.
        case 1: setEnd(at - 10).run(f); break;
        case 2: editLyric(at, u"слог").run(f); break;
        case 3: addLyric(at, u"ещё").run(f); break;
        case 4: deleteLyric(at).run(f); break;
        }
    }
    // Each of the 300 edits is its own step, and none was dropped by the default limits.
    EXPECT_EQ(f.history.stepCount(), 300);
    EXPECT_EQ(f.history.undoCount(), 300);
    // Each step holds a syllable or two on either side, not the tail.
    EXPECT_LT(f.history.memoryBytes(), size_t(300) * 1024);
    const LyricTimeline edited = f.state.lyrics;
    while (f.history.undo()) {}
    EXPECT_TRUE(f.state.lyrics == original);
    while (f.history.redo()) {}
    EXPECT_TRUE(f.state.lyrics == edited);
}

TEST(TimelineHistory, LimitsDropTheOldestSteps) {
    struct Case {
        const char* name;
        TimelineHistory::Limits limits;
        int syllables;
        bool wholeSteps;  // stretches (every start time) instead of taps
        int commands;
        int keptAtMost, keptAtLeast;
    } cases[] = {
        {"step count", {256, size_t(64) << 20}, 20, false, 300, 256, 256},
        {"memory of whole-timeline steps", {1000, size_t(3) << 20}, 100000, true, 4, 2, 1},
        {"a step larger than the budget is still kept", {1000, size_t(1) << 20}, 100000, true, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fx f(c.limits);
        fillLarge(f, c.syllables);
        // states[i] is the timeline after i commands, with states[0] the start.
        std::vector<LyricTimeline> states{f.state.lyrics};
        for (int i = 0; i < c.commands; ++i) {
            if (c.wholeSteps)
                stretch(i % 2 == 0).run(f);
            else
                tap(u"ла ", int32_t(f.state.songLength - 5000 + i * 10)).run(f);
            states.push_back(f.state.lyrics);
        }
        const int kept = f.history.undoCount();
        EXPECT_LE(kept, c.keptAtMost);
        EXPECT_GE(kept, c.keptAtLeast);
        // Only budgets of at least 3 MiB are bounded, because the third case keeps a step larger
        // than its budget.
        if (c.limits.budgetBytes >= (size_t(3) << 20)) {
            EXPECT_LE(f.history.memoryBytes(), c.limits.budgetBytes);
        }
        // Undoing everything that is kept goes back exactly that many commands.
        while (f.history.undo()) {}
        // Undoing all kept steps reaches the timeline after commands − kept commands; for the
        // step-count case that is states[44].
        EXPECT_TRUE(f.state.lyrics == states[size_t(c.commands - kept)]);
        EXPECT_FALSE(f.history.canUndo());
        EXPECT_EQ(f.history.redoCount(), kept);
    }
}

TEST(TimelineHistory, WholeTimelineStepsKeepOnlyTimesWhenTextsStay) {
    Fx f;
    fillLarge(f, 100000);
    stretch(true).run(f);
    const size_t timesStep = f.history.memoryBytes();
    // Two sides of three 32-bit values per syllable, not the texts.
    EXPECT_LE(timesStep, size_t(100000) * 24 + 4096);
    // At least one side of three 32-bit values per syllable.
    EXPECT_GT(timesStep, size_t(100000) * 12);
    // Clearing 100 000 syllables must itself be undoable in one step.
    clearAll().run(f);
    EXPECT_EQ(f.state.lyrics.countLyric(), 0);
    EXPECT_TRUE(f.history.undo());
    EXPECT_EQ(f.state.lyrics.countLyric(), 100000);
    // A command that changed nothing is no step.
    const int steps = f.history.undoCount();
    // Runs the begin/end bracket around a command that touches nothing.
    wholeOp("none", [](LyricTimeline&, int32_t) {}).run(f);
    EXPECT_EQ(f.history.undoCount(), steps);
}

TEST(TimelineHistory, ModifiedFollowsTheSavedPlace) {
    Fx f;
    seed(f);
    EXPECT_FALSE(f.history.modified());
    struct Item {
        // The script walks the saved place: after save, a command and an undo return to it, so
        // modified() is false, and one more undo makes it true; history clear resets modified()
        // after a save but leaves it true after a new command.
        char what;  // c command, u undo, r redo, s save, l clear history
        bool modified;
    } script[] = {{'c', true},  {'u', false}, {'r', true}, {'s', false}, {'c', true}, {'u', false},
                  {'u', true},  {'r', false}, {'u', true}, {'c', true},  {'u', true}, {'s', false},
                  {'l', false}, {'c', true},  {'l', true}, {'s', false}};
    int i = 0;
    for (const Item& it : script) {
        SCOPED_TRACE(i++);
        switch (it.what) {
        case 'c': drag(1, {3}).run(f); break;
        case 'u': f.history.undo(); break;
        case 'r': f.history.redo(); break;
        case 's': f.history.markSaved(); break;
        case 'l': f.history.clear(); break;
        }
        EXPECT_EQ(f.history.modified(), it.modified);
    }
}

TEST(TimelineHistory, AGroupCoversEveryRangeItsEditsTouched) {
    // Edits of one group at ranges that lie before, after, inside and across
    // each other; undo must give back the timeline as it was when the group opened.
    struct Edit {
        // One edit: from index first, remove removed syllables and insert inserted new ones.
        int first, removed, inserted;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
    } cases[] = {
        {"same range", {{3, 2, 2}, {3, 2, 2}}},
        {"later edit before the first", {{5, 1, 1}, {1, 2, 2}}},
        {"later edit after, with a gap", {{1, 1, 1}, {6, 1, 1}}},
        {"insert then remove elsewhere", {{2, 0, 3}, {8, 2, 0}}},
        {"remove then insert before", {{4, 3, 0}, {0, 1, 2}}},
        {"across", {{2, 3, 1}, {1, 4, 4}, {0, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fx f;
        fillLarge(f, 12);
        const LyricTimeline original = f.state.lyrics;
        // Several beginEdit/endEdit pairs inside one open group must form a single step under the
        // group's label.
        f.history.openGroup(QStringLiteral("группа"));
        int serial = 0;
        for (const Edit& e : c.edits) {
            f.history.beginEdit(QStringLiteral("правка"), e.first, e.removed);
            auto& arr = f.state.lyrics.arrLyric;
            // Remove and insert at the same index, which is the triple reported to endEdit.
            arr.erase(arr.begin() + e.first, arr.begin() + e.first + e.removed);
            for (int i = 0; i < e.inserted; ++i) {
                TMyLyric l;
                l.lyric = QStringLiteral("новый%1").arg(++serial);
                // The serial makes every inserted syllable distinct in both text and times, so a
                // wrongly restored range shows in the comparison.
                l.timeBeg = l.timeEnd = uint32_t(serial);
                arr.insert(arr.begin() + e.first + i, l);
            }
            f.history.endEdit({e.first, e.removed, e.inserted});
        }
        f.history.closeGroup();
        const LyricTimeline edited = f.state.lyrics;
        EXPECT_EQ(f.history.undoCount(), 1);
        EXPECT_EQ(f.history.undoLabel(), QStringLiteral("группа"));
        ASSERT_TRUE(f.history.undo());
        EXPECT_EQ(textsOf(f.state.lyrics), textsOf(original));
        EXPECT_TRUE(f.state.lyrics == original);
        ASSERT_TRUE(f.history.redo());
        EXPECT_TRUE(f.state.lyrics == edited);
    }
}

// A change that was not recorded is a fault: debug builds stop on it; release
// builds clear the history rather than corrupt the timeline.
TEST(TimelineHistory, AChangeThatWasNotRecordedIsAFaultThatNeverCorruptsTheTimeline) {
    struct Case {
        const char* name;
        Op recorded;
        std::function<void(LyricTimeline&)> unrecorded;
        bool undoSide;  // the unrecorded change comes before an undo (else before a redo)
    } cases[] = {
        // (a press on a syllable's own start row grabs the syllable above it)
        {"times changed under a drag", drag(2, {3}), [](LyricTimeline& l) { l[1].timeBeg += 1; }, true},
        {"text changed under an edit", editLyric(3100, u"/Дом"), [](LyricTimeline& l) { l[3].lyric = "x"; }, true},
        {"timeline replaced", deleteLyric(2100), [](LyricTimeline& l) { l.clearLyric(); }, true},
        {"moved columns under an addition", addLyric(1200, u"/начало"),
         [](LyricTimeline& l) { l[l.countLyric() - 1].left = 0; }, true},
        {"changed before a redo", drag(2, {3}), [](LyricTimeline& l) { l[1].timeEnd += 7; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fx f;
        seed(f);
        c.recorded.run(f);
        // Precondition: the recorded op made exactly one step.
        ASSERT_EQ(f.history.undoCount(), 1);
        if (!c.undoSide) {
            // For the redo side, undo first so that there is a step to redo, then change the
            // timeline under it.
            ASSERT_TRUE(f.history.undo());
        }
        c.unrecorded(f.state.lyrics);
        const LyricTimeline tampered = f.state.lyrics;
        // Starts as true so that in release builds the checks below prove that undo or redo
        // returned false.
        bool applied = true;
        // In debug builds the statement must die with this message; in release builds it runs
        // normally, and the checks that follow apply.
        EXPECT_DEBUG_DEATH(applied = c.undoSide ? f.history.undo() : f.history.redo(), "without being recorded");
#ifdef NDEBUG
        EXPECT_FALSE(applied);
        // The unrecorded change stays as it is, and the history is emptied on both sides.
        EXPECT_TRUE(f.state.lyrics == tampered);
        EXPECT_FALSE(f.history.canUndo());
        EXPECT_FALSE(f.history.canRedo());
#endif
    }
}
