// Undo and redo while tapping keep the text pane in step with the timeline.
#include "editortestsupport.h"
#include "tapsync.h"
#include "tapundo.h"
#include "timelinehistory.h"

#include <gtest/gtest.h>

namespace {

struct TapUndoFixture {
    EditorState state;
    StringListLines pane;
    FakeClock clock;
    TapSync sync{state, pane, clock};
    TimelineHistory history{state};
    TapUndo tapUndo{state, pane, sync, history};
    int32_t now = 0;

    explicit TapUndoFixture(QStringList lines) : pane(std::move(lines)) {
        state.songLength = 600000;
        sync.editHooks = tapUndo.hooks(history.hooks());
    }
    void tap() {
        now += 500;
        clock.position = now;
        EXPECT_TRUE(sync.mKeyPress(32));
    }
};

// One action of a session and what the pane and the timeline hold after it.
enum class Op { Tap, Undo, Redo, StepBack };
struct Act {
    Op op;
    QStringList pane;
    QStringList timeline;
};

struct SessionCase {
    const char* name;
    QStringList text;
    std::vector<Act> acts;
};

const char* opName(Op op) {
    switch (op) {
    case Op::Tap: return "tap";
    case Op::Undo: return "undo";
    case Op::Redo: return "redo";
    case Op::StepBack: return "step back";
    }
    return "";
}

// The syllables on the timeline put together as the text they came from.
QString spoken(const LyricTimeline& t) {
    QString out;
    for (const TMyLyric& l : t.arrLyric) out += l.lyric;
    return out;
}

}  // namespace

TEST(TapUndo, UndoAndRedoWhileTappingMoveTheSyllableBetweenPaneAndTimeline) {
    const QStringList text{"при=вет мир", "дом"};
    const std::vector<SessionCase> cases = {
        {"a syllable inside a word goes back joined by =",
         text,
         {{Op::Tap, {"вет мир", "/дом"}, {"/при"}},
          {Op::Undo, {"/при=вет мир", "/дом"}, {}},
          {Op::Redo, {"вет мир", "/дом"}, {"/при"}},
          {Op::Undo, {"/при=вет мир", "/дом"}, {}},
          {Op::Tap, {"вет мир", "/дом"}, {"/при"}}}},
        {"a word's last syllable goes back before the next word",
         text,
         {{Op::Tap, {"вет мир", "/дом"}, {"/при"}},
          {Op::Tap, {"мир", "/дом"}, {"/при", "вет "}},
          {Op::Undo, {"вет мир", "/дом"}, {"/при"}},
          {Op::Undo, {"/при=вет мир", "/дом"}, {}},
          {Op::Redo, {"вет мир", "/дом"}, {"/при"}},
          {Op::Redo, {"мир", "/дом"}, {"/при", "вет "}}}},
        {"a used-up line comes back as a line of its own",
         text,
         {{Op::Tap, {"вет мир", "/дом"}, {"/при"}},
          {Op::Tap, {"мир", "/дом"}, {"/при", "вет "}},
          {Op::Tap, {"/дом"}, {"/при", "вет ", "мир"}},
          {Op::Undo, {"мир", "/дом"}, {"/при", "вет "}},
          {Op::Redo, {"/дом"}, {"/при", "вет ", "мир"}}}},
        {"undo and redo as the step-back button gives it",
         text,
         {{Op::Tap, {"вет мир", "/дом"}, {"/при"}},
          {Op::StepBack, {"/при=вет мир", "/дом"}, {}},
          {Op::Undo, {"вет мир", "/дом"}, {"/при"}},
          {Op::Redo, {"/при=вет мир", "/дом"}, {}},
          {Op::Tap, {"вет мир", "/дом"}, {"/при"}}}},
        {"a step back after an undo",
         text,
         {{Op::Tap, {"вет мир", "/дом"}, {"/при"}},
          {Op::Tap, {"мир", "/дом"}, {"/при", "вет "}},
          {Op::Undo, {"вет мир", "/дом"}, {"/при"}},
          {Op::StepBack, {"/при=вет мир", "/дом"}, {}},
          {Op::Redo, {"/при=вет мир", "/дом"}, {}},  // the step back dropped the redo
          {Op::Undo, {"вет мир", "/дом"}, {"/при"}}}},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TapUndoFixture f(c.text);
        f.sync.StartSynhroButtonClick();
        ASSERT_TRUE(f.state.syncMode);
        for (size_t i = 0; i < c.acts.size(); ++i) {
            const Act& a = c.acts[i];
            SCOPED_TRACE(testing::Message() << "act " << i << ": " << opName(a.op));
            switch (a.op) {
            case Op::Tap: f.tap(); break;
            case Op::Undo: EXPECT_TRUE(f.tapUndo.undo()); break;
            case Op::Redo: f.tapUndo.redo(); break;
            case Op::StepBack: f.sync.SpeedButton2Click(); break;
            }
            EXPECT_EQ(f.pane.list(), a.pane);
            EXPECT_EQ(textsOf(f.state.lyrics), a.timeline);
        }
        // Tapping on to the end: every syllable of the text is on the timeline once.
        for (int guard = 0; f.state.syncMode && guard < 20; ++guard) f.tap();
        EXPECT_FALSE(f.state.syncMode);
        EXPECT_EQ(spoken(f.state.lyrics), QStringLiteral("/привет мир/дом"));
        EXPECT_EQ(f.pane.list(), c.text);
    }
}

TEST(TapUndo, TapsOfAnEarlierSessionAndOtherStepsLeaveThePaneAlone) {
    TapUndoFixture f({"a b", "c"});
    f.sync.StartSynhroButtonClick();
    f.tap();
    f.tap();
    f.sync.StartSynhroButtonClick();  // the pane gets its whole text back
    ASSERT_EQ(f.pane.list(), (QStringList{"a b", "c"}));
    ASSERT_EQ(textsOf(f.state.lyrics), (QStringList{"/a ", "b"}));

    // Outside the mode undo is the timeline's only.
    ASSERT_TRUE(f.tapUndo.undo());
    EXPECT_EQ(textsOf(f.state.lyrics), QStringList{"/a "});
    EXPECT_EQ(f.pane.list(), (QStringList{"a b", "c"}));

    // A new session: the earlier tap's syllable is in the pane already.
    f.sync.StartSynhroButtonClick();
    ASSERT_EQ(f.pane.list(), (QStringList{"/a b", "/c"}));
    ASSERT_TRUE(f.tapUndo.undo());
    EXPECT_TRUE(f.state.lyrics.isEmpty());
    EXPECT_EQ(f.pane.list(), (QStringList{"/a b", "/c"}));
    ASSERT_TRUE(f.tapUndo.redo());
    EXPECT_EQ(textsOf(f.state.lyrics), QStringList{"/a "});
    EXPECT_EQ(f.pane.list(), (QStringList{"/a b", "/c"}));

    // A step of another kind in the session (an edit of the timeline) moves nothing in the pane.
    f.tap();  // "/a " again, at a later time
    ASSERT_EQ(f.pane.list(), (QStringList{"b", "/c"}));
    f.history.beginWhole(QStringLiteral("правка"));
    f.state.lyrics[0].timeEnd += 10;
    f.history.endWhole();
    ASSERT_TRUE(f.tapUndo.undo());
    EXPECT_EQ(f.pane.list(), (QStringList{"b", "/c"}));
    ASSERT_TRUE(f.tapUndo.undo());  // the tap: back to the pane
    EXPECT_EQ(f.pane.list(), (QStringList{"/a b", "/c"}));
    EXPECT_EQ(textsOf(f.state.lyrics), QStringList{"/a "});

    // Nothing left to undo: false, and nothing moves.
    while (f.tapUndo.undo()) {}
    EXPECT_FALSE(f.tapUndo.undo());
    EXPECT_TRUE(f.state.lyrics.isEmpty());
    EXPECT_EQ(f.pane.list(), (QStringList{"/a b", "/c"}));
}
