#include "editortestsupport.h"
#include "timelineeditor.h"
#include "timelinepaint.h"

#include <gtest/gtest.h>

namespace {

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;

struct EditFixture {
    EditorState state;
    FakeClock clock;
    TimelineEditor ed{state, clock};
    ChangeChecker checker;
    int repaints = 0, videoUpdates = 0;
    QStringList answers;  // what the input box returns, in order
    struct Asked {
        QString caption, prompt, text;
    };
    std::vector<Asked> asked;

    EditFixture(std::initializer_list<Syl> timeline) : EditFixture(std::vector<Syl>(timeline)) {}
    explicit EditFixture(const std::vector<Syl>& timeline = {}) {
        state.songLength = 10000;
        state.msPerPixel = 10;
        fillTimeline(state.lyrics, timeline);
        ed.repaintTimeline = [this] { ++repaints; };
        ed.timelineChanged = [this] { ++videoUpdates; };
        ed.inputText = [this](const QString& caption, const QString& prompt, const QString& text) {
            asked.push_back({caption, prompt, text});
            return answers.isEmpty() ? text : answers.takeFirst();
        };
        ed.editHooks = checker.hooks(state.lyrics);
    }
    void press(int x, int y, Qt::KeyboardModifiers m = kNone, Qt::MouseButton b = Qt::LeftButton) {
        ed.PBoxMouseDown(x, y, b, m);
    }
};

// Six syllables a second apart: 1000, 2000, ... 6000.
EditFixture six() {
    return EditFixture{{u"/a", 1000, 1000}, {u"b", 2000, 2000}, {u"c", 3000, 3000},
                       {u"d", 4000, 4000},  {u"e", 5000, 5000}, {u"f", 6000, 6000}};
}

}  // namespace

TEST(TimelineMouse, ClickTimeIsTheRowTimeClampedToTheSong) {
    struct Case {
        int y, msPerPixel;
        int32_t songLength, clickTime;
    } cases[] = {{300, 10, 10000, 3000},    {999, 10, 10000, 9990}, {1001, 10, 10000, 10000},
                 {50000, 66, 10000, 10000}, {0, 10, 10000, 0},      {7, 66, 10000, 462}};
    for (const Case& c : cases) {
        EditFixture f;
        f.state.msPerPixel = c.msPerPixel;
        f.state.songLength = c.songLength;
        f.press(100, c.y);
        EXPECT_EQ(f.state.clickTime, c.clickTime) << "y " << c.y;
    }
}

TEST(TimelineMouse, PressLeftOfTheFrameSeeksEvenWithoutLyrics) {
    struct Case {
        int x;
        Qt::MouseButton button;
        std::vector<int32_t> seeks;
    } cases[] = {{20, Qt::LeftButton, {3000}},
                 {49, Qt::MiddleButton, {3000}},
                 {50, Qt::LeftButton, {}},
                 {20, Qt::RightButton, {}}};
    for (const Case& c : cases) {
        EditFixture f;
        f.press(c.x, 300, kNone, c.button);
        EXPECT_EQ(f.clock.seeks, c.seeks) << "x " << c.x;
        EXPECT_EQ(f.state.dragIndex, -1);
    }
}

TEST(TimelineMouse, PressGrabsTheSyllableAboveWithinOneSecond) {
    struct Case {
        int y;
        int grabbed;
    } cases[] = {
        {50, 0},    // above the first syllable
        {100, 0},   // on the first syllable's start line
        {150, 0},   // half a second below it
        {199, 0},   // 990 ms below
        {200, -1},  // on the next start line: refers to the syllable above, a second away
        {201, 1},  {299, 1}, {301, 2}, {700, -1},  // a full second below the last start
        {699, 5},
    };
    for (const Case& c : cases) {
        EditFixture f{{u"/a", 1000, 1500}, {u"b", 2000, 2000}, {u"c", 3000, 3000},
                      {u"d", 4000, 4000},  {u"e", 5000, 5000}, {u"f", 6000, 6000}};
        f.press(100, c.y);
        EXPECT_EQ(f.state.dragIndex, c.grabbed) << "y " << c.y;
        if (c.grabbed >= 0) {
            EXPECT_EQ(f.state.dragY, c.y);
        }
    }
    // Farther than a second below a syllable's start grabs nothing.
    for (int y : {210, 255, 590, 600}) {
        EditFixture f{{u"/a", 1000, 1000}, {u"b", 5000, 5000}, {u"c", 9000, 9000}};
        f.press(100, y);
        EXPECT_EQ(f.state.dragIndex, y == 590 ? 1 : -1) << "y " << y;
    }
    EditFixture empty;
    empty.press(100, 300);
    EXPECT_EQ(empty.state.dragIndex, -1);
}

TEST(TimelineMouse, CtrlClickOnTheStripSetsTheEndOfTheSyllableAbove) {
    struct Case {
        const char* name;
        int x, y;
        int index;
        uint32_t end;
    } cases[] = {
        {"half a second below syllable 3", 55, 1050, 3, 10500},
        {"on the start line of syllable 4", 55, 1200, 3, 11999},
        {"below syllable 4", 50, 1230, 4, 12300},
        {"right frame line included", 60, 1050, 3, 10500},
        {"above the first syllable: end before start", 55, 50, 0, 500},
        {"below the song end: clamped to the song", 55, 5000, 4, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f{
            {u"/a", 1000, 1000}, {u"b", 2000, 2000}, {u"c", 3000, 3000}, {u"d", 10000, 10000}, {u"e", 12000, 12000}};
        f.state.songLength = 30000;
        LyricTimeline before = f.state.lyrics;
        f.press(c.x, c.y, kCtrl);
        before[c.index].timeEnd = c.end;
        EXPECT_EQ(f.state.lyrics, before);
        EXPECT_EQ(f.state.dragIndex, -1);
        EXPECT_EQ(f.videoUpdates, 1);
        EXPECT_EQ(f.repaints, 1);
    }
    // Outside the strip Ctrl does not set an end: x 61 grabs, x 45 seeks.
    EditFixture f{{u"/a", 1000, 1000}};
    f.press(61, 110, kCtrl);
    EXPECT_EQ(f.state.dragIndex, 0);
    EXPECT_EQ(f.state.lyrics[0].timeEnd, 1000u);
    f.press(45, 110, kCtrl);
    EXPECT_EQ(f.clock.seeks, std::vector<int32_t>{1100});
    EXPECT_EQ(f.state.lyrics[0].timeEnd, 1000u);
}

TEST(TimelineMouse, BlockGestures) {
    struct Case {
        const char* name;
        int blockBegin, blockEnd;
        int x, y;
        Qt::KeyboardModifiers mods;
        Qt::MouseButton button;
        int wantBegin, wantEnd;
    } cases[] = {
        {"shift marks the begin", -1, -1, 80, 250, kShift, Qt::LeftButton, 2, 2},
        {"ctrl with no block leaves the begin at -1", -1, -1, 80, 250, kCtrl, Qt::LeftButton, -1, 1},
        {"ctrl above the first syllable", -1, -1, 80, 50, kCtrl, Qt::LeftButton, -1, 0},
        {"shift+ctrl to the end", -1, -1, 80, 250, kShift | kCtrl, Qt::LeftButton, 2, 5},
        {"shift after the end drags the end along", 0, 1, 80, 350, kShift, Qt::LeftButton, 3, 3},
        {"ctrl before the begin moves the end down to it", 3, 5, 80, 250, kCtrl, Qt::LeftButton, 3, 3},
        {"ctrl on a start line means the syllable above", 0, -1, 80, 400, kCtrl, Qt::LeftButton, 0, 2},
        {"shift below the last syllable", -1, -1, 80, 900, kShift, Qt::LeftButton, 6, 6},
        {"right button with shift is a gesture", -1, -1, 80, 250, kShift, Qt::RightButton, 2, 2},
        {"left of the text area no gesture", 0, 1, 69, 250, kShift, Qt::LeftButton, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f = six();
        f.state.blockBegin = c.blockBegin;
        f.state.blockEnd = c.blockEnd;
        f.state.popupIndex = 4;
        const LyricTimeline before = f.state.lyrics;
        f.press(c.x, c.y, c.mods, c.button);
        EXPECT_EQ(f.state.blockBegin, c.wantBegin);
        EXPECT_EQ(f.state.blockEnd, c.wantEnd);
        EXPECT_EQ(f.state.popupIndex, 4);
        EXPECT_EQ(f.state.lyrics, before);
    }
    EditFixture empty;
    empty.press(80, 250, kShift);
    EXPECT_EQ(empty.state.blockBegin, -1);
    EXPECT_EQ(empty.repaints, 0);
}

TEST(TimelineMouse, AltClickCopiesTheBlockToTheClick) {
    EditFixture f{{u"/a", 1000, 1200}, {u"b", 1500, 1700}, {u"c", 5000, 5000}};
    f.state.blockBegin = 0;
    f.state.blockEnd = 1;
    f.press(80, 300, kAlt | kShift);
    EXPECT_EQ(textsOf(f.state.lyrics), (QStringList{"/a", "b", "/a", "b", "c"}));
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1000, 1200}, {1500, 1700}, {3000, 3200}, {3500, 3700}, {5000, 5000}}));
    EXPECT_EQ(f.state.blockBegin, 2);
    EXPECT_EQ(f.state.blockEnd, 3);
    EXPECT_GE(f.videoUpdates, 1);
    EXPECT_EQ(f.checker.changes, 1);
}

TEST(TimelineMouse, RightPressTakesThePopupIndex) {
    EditFixture f = six();
    f.press(30, 250, kNone, Qt::RightButton);
    EXPECT_EQ(f.state.popupIndex, 2);
    EXPECT_TRUE(f.clock.seeks.empty());
    EditFixture empty;
    empty.state.popupIndex = 7;
    empty.press(100, 250, kNone, Qt::RightButton);
    EXPECT_EQ(empty.state.popupIndex, 7);
}

TEST(TimelineMouse, DraggingRespectsTheNeighboursAndTheSong) {
    struct Case {
        const char* name;
        std::vector<Syl> timeline;
        int blockBegin, blockEnd;
        int pressY;
        std::vector<int> moves;
        Times want;
    } cases[] = {
        {"up onto the previous syllable stops 1 ms after its end",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         -1,
         -1,
         301,
         {101},
         {{1000, 1500}, {1501, 2001}, {6000, 6500}}},
        {"the first syllable stops at 1 ms",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}},
         -1,
         -1,
         101,
         {-50},
         {{1, 501}, {3000, 3500}}},
        {"down onto the next syllable stops 1 ms before it",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         -1,
         -1,
         301,
         {701},
         {{1000, 1500}, {5499, 5999}, {6000, 6500}}},
        {"the last syllable stops 1 ms before the song's end",
         {{u"/a", 1000, 1500}, {u"b", 6000, 6500}},
         -1,
         -1,
         601,
         {2000},
         {{1000, 1500}, {9499, 9999}}},
        {"free move in steps",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         -1,
         -1,
         301,
         {311, 331, 321},
         {{1000, 1500}, {3200, 3700}, {6000, 6500}}},
        {"an overlap turns the step around",
         {{u"/a", 1000, 3200}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         -1,
         -1,
         301,
         {291},
         {{1000, 3200}, {3201, 3701}, {6000, 6500}}},
        {"a syllable inside the block moves the block",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         0,
         1,
         301,
         {311},
         {{1100, 1600}, {3100, 3600}, {6000, 6500}}},
        {"the block's first syllable leads upwards",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         1,
         2,
         601,
         {101},
         {{1000, 1500}, {1501, 2001}, {4501, 5001}}},
        {"the block's last syllable leads downwards",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         0,
         1,
         101,
         {601},
         {{3499, 3999}, {5499, 5999}, {6000, 6500}}},
        {"a syllable outside the block moves alone",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         0,
         0,
         301,
         {311},
         {{1000, 1500}, {3100, 3600}, {6000, 6500}}},
        {"a block reaching past the last syllable moves what exists",
         {{u"/a", 1000, 1500}, {u"b", 3000, 3500}, {u"c", 6000, 6500}},
         1,
         7,
         301,
         {311},
         {{1000, 1500}, {3100, 3600}, {6100, 6600}}},
        {"the syllable after the moved one gets its end back",
         {{u"/a", 1000, 1500}, {u"b", 3000, 2000}},
         -1,
         -1,
         101,
         {111},
         {{1100, 1600}, {3000, 3000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f(c.timeline);
        f.state.blockBegin = c.blockBegin;
        f.state.blockEnd = c.blockEnd;
        f.press(100, c.pressY);
        ASSERT_GE(f.state.dragIndex, 0);
        for (int y : c.moves) f.ed.PBoxMouseMove(100, y);
        EXPECT_EQ(timesOf(f.state.lyrics), c.want);
        EXPECT_EQ(f.videoUpdates, int(c.moves.size()));
        EXPECT_EQ(f.checker.ends, int(c.moves.size()));
        f.ed.PBoxMouseUp(100, c.moves.back(), Qt::LeftButton);
        EXPECT_EQ(f.state.dragIndex, -1);
        EXPECT_EQ(f.state.dragY, -1);
        f.ed.PBoxMouseMove(100, c.moves.back() + 50);
        EXPECT_EQ(timesOf(f.state.lyrics), c.want) << "no drag after the release";
    }
}

TEST(TimelineMouse, AMoveWithinTheSameRowDoesNothing) {
    EditFixture f{{u"/a", 1000, 1500}};
    f.press(100, 101);
    f.ed.PBoxMouseMove(100, 101);
    EXPECT_EQ(f.videoUpdates, 0);
    EXPECT_EQ(f.checker.begins, 0);
}

TEST(TimelinePopup, BlockCommands) {
    using Cmd = void (TimelineEditor::*)();
    struct Case {
        const char* name;
        Cmd cmd;
        int popupIndex, blockBegin, blockEnd;
        int wantPopup, wantBegin, wantEnd;
    } cases[] = {
        {"begin on no block", &TimelineEditor::menuBeginBlockClick, 2, -1, -1, 2, 2, 2},
        {"begin inside a block", &TimelineEditor::menuBeginBlockClick, 2, 0, 4, 2, 2, 4},
        {"end names the syllable above the click", &TimelineEditor::menuEndBlockClick, 3, 0, -1, 2, 0, 2},
        {"end before the begin moves the begin up", &TimelineEditor::menuEndBlockClick, 3, 4, 5, 2, 2, 2},
        {"end above the first syllable", &TimelineEditor::menuEndBlockClick, 0, -1, -1, 0, -1, 0},
        {"begin to the end", &TimelineEditor::menuBeginEndClick, 2, -1, -1, 2, 2, 5},
        {"select all", &TimelineEditor::selectAllMenuClick, 2, 3, 3, 2, 0, 5},
        {"cancel", &TimelineEditor::menuCancelBlockClick, 2, 1, 4, 2, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f = six();
        f.state.popupIndex = c.popupIndex;
        f.state.blockBegin = c.blockBegin;
        f.state.blockEnd = c.blockEnd;
        (f.ed.*c.cmd)();
        EXPECT_EQ(f.state.popupIndex, c.wantPopup);
        EXPECT_EQ(f.state.blockBegin, c.wantBegin);
        EXPECT_EQ(f.state.blockEnd, c.wantEnd);
        EXPECT_EQ(f.repaints, 1);
    }
}

TEST(TimelinePopup, AddLyric) {
    struct Case {
        const char* name;
        bool emptyTimeline;
        int popupIndex;
        int32_t clickTime;
        QString answer;
        QStringList texts;
        std::vector<int> lefts;
    } cases[] = {
        {"right-click above the first syllable", false, 0, 500, "x", {"/a", "b", "c"}, {70, 100, 70}},
        {"inside the timeline", false, 2, 2500, " new ", {"/a", "b", " new ", "c"}, {70, 100, 70, 100}},
        {"below the last syllable", false, 3, 9000, "z", {"/a", "b", "c", "z"}, {70, 100, 70, 100}},
        {"blank answer", false, 2, 2500, " \t", {"/a", "b", "c"}, {70, 100, 70}},
        {"stale index taken again from the click", false, 9, 1500, "n", {"/a", "n", "b", "c"}, {70, 100, 70, 100}},
        {"stale index on an emptied timeline", true, 9, 1500, "n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f{{u"/a", 1000, 1000}, {u"b", 2000, 2000}, {u"c", 3000, 3000}};
        if (c.emptyTimeline) f.state.lyrics.clearLyric();
        f.state.popupIndex = c.popupIndex;
        f.state.clickTime = c.clickTime;
        f.answers = {c.answer};
        f.ed.addLyricMenuClick();
        EXPECT_EQ(textsOf(f.state.lyrics), c.texts);
        EXPECT_EQ(leftsOf(f.state.lyrics), c.lefts);
        const int added = int(textsOf(f.state.lyrics).indexOf(c.answer));
        if (c.texts.contains(c.answer)) {
            EXPECT_EQ(f.state.lyrics[added].timeBeg, uint32_t(c.clickTime));
            EXPECT_EQ(f.state.lyrics[added].timeEnd, uint32_t(c.clickTime));
            EXPECT_EQ(f.videoUpdates, 1);
        } else {
            EXPECT_EQ(f.videoUpdates, 0);
        }
        if (!f.asked.empty()) {
            EXPECT_EQ(f.asked[0].caption, QStringLiteral("Добавление лирики"));
            EXPECT_EQ(f.asked[0].prompt, QStringLiteral("Введите текст:"));
            EXPECT_EQ(f.asked[0].text, QString());
        }
    }
}

TEST(TimelinePopup, EditLyric) {
    struct Case {
        const char* name;
        int popupIndex;
        QStringList answers;  // empty: the box is cancelled (the default comes back)
        QStringList texts;
        QString asked;
    } cases[] = {
        {"new text for the syllable above the click", 2, {" B "}, {"/a", " B ", "c"}, "b"},
        {"cancelled", 2, {}, {"/a", "b", "c"}, "b"},
        {"blank answer keeps the text", 3, {"  "}, {"/a", "b", "c"}, "c"},
        {"above the first syllable", 0, {"x"}, {"/a", "b", "c"}, ""},
        {"stale index taken again from the click", 8, {"x"}, {"x", "b", "c"}, "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f{{u"/a", 1000, 1000}, {u"b", 2000, 2000}, {u"c", 3000, 3000}};
        const Times times = timesOf(f.state.lyrics);
        f.state.popupIndex = c.popupIndex;
        f.state.clickTime = 1500;
        f.answers = c.answers;
        f.ed.editLyricMenuClick();
        EXPECT_EQ(textsOf(f.state.lyrics), c.texts);
        EXPECT_EQ(timesOf(f.state.lyrics), times);
        if (c.asked.isEmpty()) {
            EXPECT_TRUE(f.asked.empty());
        } else {
            ASSERT_EQ(f.asked.size(), 1u);
            EXPECT_EQ(f.asked[0].caption, QStringLiteral("Редактирование лирики"));
            EXPECT_EQ(f.asked[0].prompt, QStringLiteral("Введите текст:"));
            EXPECT_EQ(f.asked[0].text, c.asked);
        }
    }
}

TEST(TimelinePopup, DeleteLyricAndBlock) {
    struct Case {
        const char* name;
        TimelineChange (TimelineEditor::*cmd)();
        int popupIndex, blockBegin, blockEnd;
        QStringList texts;
        int wantBegin, wantEnd;
    } cases[] = {
        {"delete the syllable above the click", &TimelineEditor::deleteLyricMenuClick, 2, 0, 1, {"/a", "c", "d"}, 0, 1},
        {"delete above the first syllable",
         &TimelineEditor::deleteLyricMenuClick,
         0,
         -1,
         -1,
         {"/a", "b", "c", "d"},
         -1,
         -1},
        {"delete with a stale index", &TimelineEditor::deleteLyricMenuClick, 9, -1, -1, {"/a", "b", "c", "d"}, -1, -1},
        {"delete the block", &TimelineEditor::deleteBlockMenuClick, 0, 1, 2, {"/a", "d"}, -1, -1},
        {"half-marked block", &TimelineEditor::deleteBlockMenuClick, 0, -1, 2, {"/a", "b", "c", "d"}, -1, -1},
        {"block past the last syllable", &TimelineEditor::deleteBlockMenuClick, 0, 2, 6, {"/a", "b", "c", "d"}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f{{u"/a", 1000, 1000}, {u"b", 2000, 2000}, {u"c", 3000, 3000}, {u"d", 4000, 4000}};
        f.state.popupIndex = c.popupIndex;
        f.state.blockBegin = c.blockBegin;
        f.state.blockEnd = c.blockEnd;
        (f.ed.*c.cmd)();
        EXPECT_EQ(textsOf(f.state.lyrics), c.texts);
        std::vector<int> lefts;
        for (int i = 0; i < c.texts.size(); ++i) lefts.push_back(i % 2 ? 100 : 70);
        EXPECT_EQ(leftsOf(f.state.lyrics), lefts);
        EXPECT_EQ(f.state.blockBegin, c.wantBegin);
        EXPECT_EQ(f.state.blockEnd, c.wantEnd);
        EXPECT_EQ(f.repaints, 1) << "repainted in any case";
        EXPECT_EQ(f.videoUpdates, 1);
    }
}

TEST(TimelinePopup, CopyAndClear) {
    EditFixture f{{u"/a", 1000, 1200}, {u"b", 1500, 1700}, {u"c", 5000, 5000}};
    f.state.blockBegin = 0;
    f.state.blockEnd = 1;
    f.state.clickTime = 1100;  // inside the block: refused
    f.ed.copyBlockMenuClick();
    EXPECT_EQ(f.state.lyrics.countLyric(), 3);
    EXPECT_EQ(f.checker.changes, 0);
    f.state.clickTime = 6000;
    f.ed.copyBlockMenuClick();
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1000, 1200}, {1500, 1700}, {5000, 5000}, {6000, 6200}, {6500, 6700}}));
    EXPECT_EQ(f.state.blockBegin, 3);
    EXPECT_EQ(f.state.blockEnd, 4);
    EXPECT_EQ(f.videoUpdates, 2);
    f.ed.menuClearLyricClick();
    EXPECT_TRUE(f.state.lyrics.isEmpty());
    EXPECT_EQ(f.checker.changes, 2);
    EXPECT_EQ(f.videoUpdates, 3);
}

// Every command reports a range outside which nothing changed, also on a
// timeline that the end pass has to repair in front of the edit.
TEST(TimelineEdits, ReportedRangesCoverEveryChange) {
    auto run = [](const char* name, const std::function<void(EditFixture&)>& action, int wantChanges) {
        SCOPED_TRACE(name);
        // Syllable b overlaps c, and d's end lies before its start: the end pass repairs both.
        EditFixture f{{u"/a", 1000, 1100}, {u"b", 2000, 3500}, {u"c", 3000, 3100},
                      {u"d", 4000, 3900},  {u"e", 6000, 6100}, {u"f", 8000, 8100}};
        f.answers = {"new"};
        action(f);
        EXPECT_EQ(f.checker.changes, wantChanges);
        EXPECT_EQ(f.checker.begins, f.checker.ends);
    };
    run(
        "delete late syllable",
        [](EditFixture& f) {
            f.state.popupIndex = 6;
            f.ed.deleteLyricMenuClick();
        },
        1);
    run(
        "delete early syllable",
        [](EditFixture& f) {
            f.state.popupIndex = 1;
            f.ed.deleteLyricMenuClick();
        },
        1);
    run(
        "delete block",
        [](EditFixture& f) {
            f.state.blockBegin = 4;
            f.state.blockEnd = 5;
            f.ed.deleteBlockMenuClick();
        },
        1);
    run(
        "copy block late",
        [](EditFixture& f) {
            f.state.blockBegin = 0;
            f.state.blockEnd = 0;
            f.state.songLength = 20000;
            f.state.clickTime = 9000;
            f.ed.copyBlockMenuClick();
        },
        1);
    run(
        "add",
        [](EditFixture& f) {
            f.state.popupIndex = 5;
            f.state.clickTime = 7000;
            f.ed.addLyricMenuClick();
        },
        1);
    run(
        "edit",
        [](EditFixture& f) {
            f.state.popupIndex = 3;
            f.ed.editLyricMenuClick();
        },
        1);
    run(
        "ctrl click", [](EditFixture& f) { f.press(55, 650, kCtrl); }, 1);
    run(
        "drag with follower",
        [](EditFixture& f) {
            f.press(100, 601);
            f.ed.PBoxMouseMove(100, 640);
        },
        1);
    run(
        "block drag",
        [](EditFixture& f) {
            f.state.blockBegin = 4;
            f.state.blockEnd = 5;
            f.press(100, 601);
            f.ed.PBoxMouseMove(100, 590);
        },
        1);
    run(
        "clear", [](EditFixture& f) { f.ed.menuClearLyricClick(); }, 1);
}

TEST(TimelineScale, DecrementStepsDownTo15) {
    const std::vector<std::pair<int, int>> steps = {{95, 10}, {90, 11}, {85, 11}, {80, 12}, {75, 13}, {70, 14},
                                                    {65, 15}, {60, 16}, {55, 18}, {50, 20}, {45, 22}, {40, 25},
                                                    {35, 28}, {30, 33}, {25, 40}, {20, 50}, {15, 66}};
    int32_t percent = 100, ms = 10;
    for (const auto& [p, m] : steps) {
        EXPECT_TRUE(menuScaleDecrementClick(percent, ms));
        EXPECT_EQ(percent, p);
        EXPECT_EQ(ms, m);
    }
    EXPECT_FALSE(menuScaleDecrementClick(percent, ms));
    EXPECT_EQ(percent, 15);
    EXPECT_EQ(ms, 66);
    percent = 18;  // from a settings file
    EXPECT_TRUE(menuScaleDecrementClick(percent, ms));
    EXPECT_EQ(percent, 13);
    EXPECT_EQ(ms, 76);
    EXPECT_FALSE(menuScaleDecrementClick(percent, ms));
}

TEST(TimelineScale, IncrementStopsAt1000PixelsPerSecond) {
    struct Case {
        int32_t from;
        bool changed;
        int32_t to, ms;
    } cases[] = {
        {100, true, 105, 9}, {495, true, 500, 2}, {990, true, 995, 1}, {998, true, 1000, 1}, {1000, false, 1000, 1}};
    for (const Case& c : cases) {
        int32_t percent = c.from, ms = 1000 / c.from;
        EXPECT_EQ(menuScaleIncrementClick(percent, ms), c.changed) << c.from;
        EXPECT_EQ(percent, c.to);
        EXPECT_EQ(ms, c.ms);
    }
}

TEST(TimelineScale, HeightForASong) {
    EXPECT_EQ(timelineHeightForSong(600000, 10), 62000);
    EXPECT_EQ(timelineHeightForSong(600005, 66), 9090 + 2000);
    EXPECT_EQ(timelineHeightForSong(0, 10), 2000);
    EXPECT_EQ(timelineHeightForSong(2147483647, 1), 2147483647) << "no overflow";
}
