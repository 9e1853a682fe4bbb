// Vocal snapping and keyboard editing through the real commands and the real
// undo history: taps with the calibrated delay, drags near onsets, "Выровнять
// по вокалу" and Alt+arrow nudges.
#include "editortestsupport.h"
#include "tapsync.h"
#include "textlines.h"
#include "timelineeditor.h"
#include "timelinehistory.h"

#include <gtest/gtest.h>

namespace {

struct Fx {
    EditorState state;
    StringListLines pane;
    FakeClock clock;
    TimelineEditor ed{state, clock};
    TapSync sync{state, pane, clock};
    TimelineHistory history{state};
    int64_t now = 0;
    Fx() {
        state.songLength = 100000;
        state.msPerPixel = 10;
        ed.editHooks = history.hooks();
        sync.editHooks = history.hooks();
        history.nowMs = [this] { return now; };
    }
    void seed() {
        fillTimeline(state.lyrics, {{u"/при", 1000, 1300},
                                    {u"вет ", 1400, 1400},
                                    {u"мир", 2000, 2500},
                                    {u"/дом", 3000, 3000},
                                    {u"и ", 3600, 3900}});
    }
};

}  // namespace

TEST(VocalEditing, TapsAreStampedEarlierByTheDelayAndSnapped) {
    Fx f;
    f.pane.setText(QStringLiteral("a b c d\ne"));
    const VocalMarks onsets = VocalMarks::fromOnsets({1000, 1480, 2600});
    f.sync.tapDelayMs = 100;
    f.sync.StartSynhroButtonClick();
    struct Step {
        int32_t heard;
        const VocalMarks* onsets;
        uint32_t want;
    };
    const Step steps[] = {
        {1130, nullptr, 1030},  // plain: 100 ms earlier
        {1570, &onsets, 1480},  // 1470 snaps to the onset 10 ms later
        {1575, &onsets, 1481},  // 1475: the onset taken by the previous tap is not reused
        {2900, &onsets, 2800},  // nothing within 80 ms
    };
    for (const auto& s : steps) {
        f.sync.snapOnsets = s.onsets;
        f.clock.position = s.heard;
        f.sync.mKeyPress(32);
        EXPECT_EQ(f.state.lyrics.arrLyric.back().timeBeg, s.want) << s.heard;
    }
    // Stamps never went backwards, so the order is the order of the taps.
    EXPECT_EQ(textsOf(f.state.lyrics), (QStringList{u"/a "_qs, u"b "_qs, u"c "_qs, u"d"_qs}));
}

TEST(VocalEditing, ADraggedSyllableSnapsWithinSixPixelsUnlessShiftIsHeld) {
    for (const bool shift : {false, true}) {
        Fx f;
        f.seed();
        const VocalMarks onsets = VocalMarks::fromOnsets({2150, 2700});
        f.ed.snapOnsets = &onsets;
        // Grab "мир" (2000 ms, y 200) and move 14 px down: free at 2140, onset 2150 1 px off.
        f.ed.PBoxMouseDown(80, 205, Qt::LeftButton, {});
        ASSERT_EQ(f.state.dragIndex, 2);
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        f.ed.PBoxMouseMove(80, 219, mods);
        EXPECT_EQ(f.state.lyrics[2].timeBeg, shift ? 2140u : 2150u);
        // 25 px further: free at 2390, no onset within 60 ms.
        f.ed.PBoxMouseMove(80, 244, mods);
        EXPECT_EQ(f.state.lyrics[2].timeBeg, 2390u);
        EXPECT_EQ(f.state.lyrics[2].timeEnd, 2890u);
        f.ed.PBoxMouseUp(80, 244, Qt::LeftButton);
        // The whole drag is one step.
        f.history.undo();
        EXPECT_EQ(f.state.lyrics[2].timeBeg, 2000u);
        EXPECT_FALSE(f.history.canUndo());
    }
}

TEST(VocalEditing, AlignToVocalIsOneStepAndKeepsTheBlockLimits) {
    Fx f;
    f.seed();
    const LyricTimeline before = f.state.lyrics;
    const VocalMarks onsets = VocalMarks::fromOnsets({1015, 1390, 2020, 2985, 3615});
    f.ed.alignToVocalMenuClick(onsets, 80);
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1015, 1315}, {1390, 1390}, {2020, 2520}, {2985, 2985}, {3615, 3915}}));
    EXPECT_EQ(f.history.undoCount(), 1);
    EXPECT_EQ(f.history.undoLabel(), QStringLiteral("выравнивание по вокалу"));
    // The first syllable's end was cut before the second one's new start.
    f.state.lyrics = before;
    f.history.clear();
    f.state.blockBegin = 1;
    f.state.blockEnd = 2;
    f.ed.alignToVocalMenuClick(onsets, 80);
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1000, 1300}, {1390, 1390}, {2020, 2520}, {3000, 3000}, {3600, 3900}}));
    ASSERT_TRUE(f.history.undo());
    EXPECT_EQ(f.state.lyrics, before);
    // No onsets near: nothing recorded.
    f.ed.alignToVocalMenuClick(VocalMarks::fromOnsets({50000}), 80);
    EXPECT_EQ(f.history.undoCount(), 0);
}

TEST(VocalEditing, UpDownSelectAndAltNudgesStopAtTheNeighbours) {
    Fx f;
    f.seed();
    f.state.playPosition = 1900;
    f.ed.selectNext();  // nothing selected: the syllable at or after the position
    EXPECT_EQ(f.state.selectedIndex, 2);
    f.ed.selectPrevious();
    EXPECT_EQ(f.state.selectedIndex, 1);
    struct Case {
        int64_t delta;
        uint32_t beg;
    };
    // "вет" at 1400; "при" ends at 1300, "мир" starts at 2000.
    const Case cases[] = {{-10, 1390}, {-1, 1389}, {-100, 1301}, {-10, 1301}, {10, 1311}, {1000, 1999}};
    for (const auto& c : cases) {
        f.ed.nudgeSelected(c.delta);
        EXPECT_EQ(f.state.lyrics[1].timeBeg, c.beg) << c.delta;
        EXPECT_EQ(f.state.lyrics[1].timeEnd, c.beg) << c.delta;
    }
    EXPECT_EQ(f.state.lyrics[0].timeEnd, 1300u);
    EXPECT_EQ(f.state.lyrics[2].timeBeg, 2000u);
    // Selection stays inside the list.
    for (int k = 0; k < 10; ++k) f.ed.selectNext();
    EXPECT_EQ(f.state.selectedIndex, 4);
    for (int k = 0; k < 10; ++k) f.ed.selectPrevious();
    EXPECT_EQ(f.state.selectedIndex, 0);
}

TEST(VocalEditing, NudgesWithinASecondUndoAsOneStep) {
    Fx f;
    f.seed();
    f.state.selectedIndex = 2;  // "мир" at 2000
    // A burst of three presses 400 ms apart, a pause of 1.5 s, then two more.
    for (int64_t at : {0, 400, 800}) {
        f.now = at;
        f.ed.nudgeSelected(10);
    }
    for (int64_t at : {2300, 2900}) {
        f.now = at;
        f.ed.nudgeSelected(-1);
    }
    EXPECT_EQ(f.state.lyrics[2].timeBeg, 2028u);
    f.history.closeGroup();  // the window's next command or undo does this
    EXPECT_EQ(f.history.undoCount(), 2);
    EXPECT_EQ(f.history.undoLabel(), QStringLiteral("сдвиг слога"));
    ASSERT_TRUE(f.history.undo());
    EXPECT_EQ(f.state.lyrics[2].timeBeg, 2030u);
    ASSERT_TRUE(f.history.undo());
    EXPECT_EQ(f.state.lyrics[2].timeBeg, 2000u);
    ASSERT_TRUE(f.history.redo());
    EXPECT_EQ(f.state.lyrics[2].timeBeg, 2030u);
    // Another command between two presses ends the burst.
    f.now = 3000;
    f.ed.nudgeSelected(10);
    f.ed.alignToVocalMenuClick(VocalMarks::fromOnsets({1010}), 80);
    f.now = 3100;
    f.ed.nudgeSelected(10);
    f.history.closeGroup();
    EXPECT_EQ(f.history.undoCount(), 4);
}

TEST(VocalEditing, PlayFromAndLoopRangeOfTheSelection) {
    Fx f;
    f.seed();
    EXPECT_FALSE(f.ed.playFromSelected());
    EXPECT_FALSE(f.ed.selectedLineRange());
    f.state.selectedIndex = 0;
    EXPECT_EQ(f.ed.playFromSelected(), 0);  // 1000 − 1000
    f.state.selectedIndex = 2;
    EXPECT_EQ(f.ed.playFromSelected(), 1000);
    EXPECT_EQ(f.ed.selectedLineRange(), std::make_pair(int64_t(1000), int64_t(3000)));
    f.state.selectedIndex = 4;  // the last line ends with its last syllable's end
    EXPECT_EQ(f.ed.selectedLineRange(), std::make_pair(int64_t(3000), int64_t(3900)));
    // Nudging is refused in the sync mode.
    f.state.syncMode = true;
    EXPECT_FALSE(f.ed.nudgeSelected(10).changed());
}
