#include "editortestsupport.h"
#include "tapsync.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct SyncFixture {
    EditorState state;
    StringListLines pane;
    FakeClock clock;
    TapSync sync{state, pane, clock};
    ChangeChecker checker;
    int repaints = 0, videoUpdates = 0, focus = 0;
    std::vector<bool> readOnly;

    explicit SyncFixture(QStringList lines, const std::vector<Syl>& timeline = {}) : pane(std::move(lines)) {
        state.songLength = 600000;
        fillTimeline(state.lyrics, timeline);
        sync.repaintTimeline = [this] { ++repaints; };
        sync.timelineChanged = [this] { ++videoUpdates; };
        sync.focusPane = [this] { ++focus; };
        sync.setPaneReadOnly = [this](bool on) { readOnly.push_back(on); };
        sync.editHooks = checker.hooks(state.lyrics);
    }
    void tapAt(int32_t ms, int key = 32) {
        clock.position = ms;
        EXPECT_TRUE(sync.mKeyPress(key));
    }
};

struct TapStep {
    int32_t at;
    QStringList paneAfter;
};

struct TapCase {
    const char* name;
    QStringList text;
    std::vector<TapStep> steps;
    QStringList syllables;
    std::vector<uint32_t> starts;
    bool modeAfter;
};

}  // namespace

TEST(TapSync, TapSequencesTransferTheTextSyllableBySyllable) {
    const std::vector<TapCase> cases = {
        {"при=вет мир among other lines",
         {"при=вет мир", "дом"},
         {{1000, {"вет мир", "/дом"}}, {2000, {"мир", "/дом"}}, {3000, {"/дом"}}},
         {"/при", "вет ", "мир"},
         {1000, 2000, 3000},
         true},
        {"underscore joins words", {"в_лесу", "x"}, {{1500, {"/x"}}}, {"/в лесу"}, {1500}, true},
        {"double space gives no empty token",
         {"a  b", "c"},
         {{100, {"b", "/c"}}, {200, {"/c"}}},
         {"/a ", "b"},
         {100, 200},
         true},
        {"one-line text is not prepared and ends the mode",
         {"при=вет"},
         {{1000, {"вет"}}, {2000, {"при=вет"}}},
         {"при", "вет"},
         {1000, 2000},
         false},
        {"space before = leaves a token that is never consumed",
         {"abc =def", "x"},
         {{100, {"=def", "/x"}}, {200, {"=def", "/x"}}, {300, {"=def", "/x"}}},
         {"/abc "},
         {100},
         true},
        {"taps at position 0 are ignored", {"a b", "c"}, {{0, {"/a b", "/c"}}, {50, {"b", "/c"}}}, {"/a "}, {50}, true},
        {"the last text line used up ends the mode and gives the text back",
         {"a", "b"},
         {{100, {"/b"}}, {200, {"a", "b"}}},
         {"/a", "/b"},
         {100, 200},
         false},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f(c.text);
        f.sync.StartSynhroButtonClick();
        ASSERT_TRUE(f.state.syncMode);
        for (const TapStep& s : c.steps) {
            f.tapAt(s.at);
            EXPECT_EQ(f.pane.list(), s.paneAfter) << "after the tap at " << s.at;
        }
        EXPECT_EQ(textsOf(f.state.lyrics), c.syllables);
        std::vector<uint32_t> starts;
        for (const TMyLyric& l : f.state.lyrics.arrLyric) {
            starts.push_back(l.timeBeg);
            EXPECT_EQ(l.timeEnd, l.timeBeg);
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(f.state.syncMode, c.modeAfter);
    }
}

TEST(TapSync, TapsAreInsertedInTimeOrderAfterTheSyllableTheyFallInto) {
    struct Case {
        const char* name;
        std::vector<Syl> timeline;
        int32_t at;
        int index;
        uint32_t stamped;
        std::vector<int> lefts;
    } cases[] = {
        {"seek back into a syllable's span", {{u"/a", 1000, 2500}, {u"b", 4000, 4000}}, 2000, 1, 2501, {70, 100, 100}},
        {"same millisecond as a syllable goes before it",
         {{u"/a", 1000, 1000}, {u"b", 2000, 2000}},
         2000,
         1,
         2000,
         {70, 100, 100}},
        {"before the first syllable", {{u"/a", 1000, 1000}}, 400, 0, 400, {70, 70}},
        {"after the last syllable", {{u"/a", 1000, 1200}, {u"b", 2000, 2000}}, 5000, 2, 5000, {70, 100, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f({"x y", "z"}, c.timeline);
        f.sync.StartSynhroButtonClick();
        f.tapAt(c.at);
        ASSERT_EQ(f.state.lyrics.countLyric(), int(c.timeline.size()) + 1);
        EXPECT_EQ(f.state.lyrics[c.index].lyric, QStringLiteral("/x "));
        EXPECT_EQ(f.state.lyrics[c.index].timeBeg, c.stamped);
        EXPECT_EQ(leftsOf(f.state.lyrics), c.lefts) << "moved entries keep their column";
        EXPECT_EQ(f.checker.changes, 1);
    }
}

// At a slowed tempo the heard position can step back by tens of ms between
// two taps; each tapped syllable still goes after the one tapped before it.
TEST(TapSync, ATapNeverLandsBeforeTheSyllableTappedBeforeIt) {
    struct Case {
        const char* name;
        std::vector<Syl> timeline;
        std::vector<int32_t> positions;
        std::vector<uint32_t> starts;  // of the whole timeline afterwards
        QStringList syllables;
    } cases[] = {
        {"position steps back", {}, {1000, 2000, 1950}, {1000, 2000, 2001}, {"/a ", "b ", "c "}},
        {"position repeats", {}, {1000, 1000, 1000}, {1000, 1001, 1002}, {"/a ", "b ", "c "}},
        {"steps back twice", {}, {5000, 4990, 4980, 6000}, {5000, 5001, 5002, 6000}, {"/a ", "b ", "c ", "d"}},
        {"an older syllable after the taps keeps its place",
         {{u"/z", 9000, 9000}},
         {3000, 2960},
         {3000, 3001, 9000},
         {"/a ", "b ", "/z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f({"a b c d", "e"}, c.timeline);
        f.sync.StartSynhroButtonClick();
        for (int32_t at : c.positions) f.tapAt(at);
        std::vector<uint32_t> starts;
        for (const TMyLyric& l : std::as_const(f.state.lyrics.arrLyric)) starts.push_back(l.timeBeg);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(textsOf(f.state.lyrics), c.syllables);
    }
}

TEST(TapSync, AfterAStepBackTheGuardFollowsTheSyllableBeforeIt) {
    SyncFixture f({"a b c", "d"});
    f.sync.StartSynhroButtonClick();
    f.tapAt(1000);
    f.tapAt(2000);
    f.sync.SpeedButton2Click();  // "b" goes back into the pane
    f.tapAt(1500);               // after "a", not after the removed "b"
    ASSERT_EQ(f.state.lyrics.countLyric(), 2);
    EXPECT_EQ(f.state.lyrics[1].timeBeg, 1500u);
    f.tapAt(1400);
    EXPECT_EQ(f.state.lyrics[2].timeBeg, 1501u);
    EXPECT_EQ(textsOf(f.state.lyrics), (QStringList{"/a ", "b ", "c"}));
}

TEST(TapSync, StepBackPutsTheLastSyllableBackIntoThePane) {
    struct Case {
        const char* name;
        QStringList text;
        int taps;
        QStringList paneAfter;
    } cases[] = {
        {"after the first tap", {"при=вет мир", "дом"}, 1, {"/при=вет мир", "/дом"}},
        {"after the second tap", {"при=вет мир", "дом"}, 2, {"вет мир", "/дом"}},
        {"after the third tap the word becomes its own line", {"при=вет мир", "дом"}, 3, {"мир", "/дом"}},
        {"a joined unit keeps its space", {"в_лесу", "x"}, 1, {"/в лесу", "/x"}},
        {"a word end glues nothing", {"a b=c", "x"}, 1, {"/a b=c", "/x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f(c.text);
        f.sync.StartSynhroButtonClick();
        for (int i = 0; i < c.taps; ++i) f.tapAt(1000 * (i + 1));
        const int repaints = f.repaints, updates = f.videoUpdates;
        f.sync.SpeedButton2Click();
        EXPECT_EQ(f.pane.list(), c.paneAfter);
        EXPECT_EQ(f.state.lyrics.countLyric(), c.taps - 1);
        EXPECT_GT(f.repaints, repaints);
        EXPECT_GT(f.videoUpdates, updates);
        // The taken-back syllable is transferred again by the next tap.
        f.tapAt(9000);
        EXPECT_EQ(f.state.lyrics.countLyric(), c.taps);
    }
}

TEST(TapSync, StepBackDoesNothingOutsideTheModeOrOnAnEmptyTimeline) {
    SyncFixture off({"a", "b"}, {{u"/x", 100, 100}});
    off.sync.SpeedButton2Click();
    EXPECT_EQ(off.state.lyrics.countLyric(), 1);
    EXPECT_EQ(off.pane.list(), (QStringList{"a", "b"}));

    SyncFixture empty({"a", "b"});
    empty.sync.StartSynhroButtonClick();
    empty.sync.SpeedButton2Click();
    EXPECT_EQ(empty.pane.list(), (QStringList{"/a", "/b"}));
    EXPECT_EQ(empty.checker.begins, 0);
}

TEST(TapSync, SwitchingOffRestoresTheTextAndRunsTheEndPass) {
    const QStringList original{"при=вет мир", "", "  дом  ", "\t"};
    SyncFixture f(original, {{u"/old", 1000, 1000}});
    f.sync.StartSynhroButtonClick();
    EXPECT_EQ(f.pane.list(), (QStringList{"/при=вет мир", "/дом"}));
    EXPECT_EQ(f.readOnly, std::vector<bool>{true});
    EXPECT_EQ(f.focus, 1);
    EXPECT_TRUE(f.clock.seeks.empty()) << "a timeline with syllables keeps the position";
    f.tapAt(1000);  // the same millisecond as an older syllable: the new one goes first
    EXPECT_EQ(textsOf(f.state.lyrics), (QStringList{"/при", "/old"}));
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1000, 1000}, {1000, 1000}}));
    const int updates = f.videoUpdates;
    f.sync.StartSynhroButtonClick();
    EXPECT_FALSE(f.state.syncMode);
    EXPECT_EQ(f.pane.list(), original);
    EXPECT_TRUE(f.state.savedText.isEmpty());
    EXPECT_EQ(f.readOnly, (std::vector<bool>{true, false}));
    // The end pass moved the overlapping syllable 1 ms after its predecessor.
    EXPECT_EQ(timesOf(f.state.lyrics), (Times{{1000, 1000}, {1001, 1001}}));
    EXPECT_EQ(leftsOf(f.state.lyrics), (std::vector<int>{70, 100}));
    EXPECT_GT(f.videoUpdates, updates);
    // Keys pass again once the mode is off.
    EXPECT_FALSE(f.sync.mKeyPress(32));
}

TEST(TapSync, StartingOnAnEmptyTimelineSeeksToTheStart) {
    SyncFixture f({"a"});
    f.clock.position = 7000;
    f.sync.StartSynhroButtonClick();
    EXPECT_EQ(f.clock.seeks, std::vector<int32_t>{0});
}

TEST(TapSync, KeysAreSwallowedOnlyInTheModeAndOnlySpaceAndEnter) {
    struct Case {
        bool mode;
        int key;
        bool swallowed;
    } cases[] = {{true, 32, true},   {true, 13, true},   {true, 'a', false}, {true, 10, false},
                 {false, 32, false}, {false, 13, false}, {false, 'a', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << c.key);
        SyncFixture f({"a b", "c"});
        if (c.mode) f.sync.StartSynhroButtonClick();
        f.clock.position = 500;
        EXPECT_EQ(f.sync.mKeyPress(c.key), c.swallowed);
        EXPECT_EQ(f.state.lyrics.countLyric(), c.swallowed ? 1 : 0);
    }
}

TEST(TapSync, TransferButtonNeedsALoadedSong) {
    SyncFixture f({"a b", "c"});
    f.sync.StartSynhroButtonClick();
    f.clock.position = 500;
    f.state.songLength = 0;
    f.sync.SendLyricButtonClick();
    EXPECT_EQ(f.state.lyrics.countLyric(), 0);
    f.state.songLength = 60000;
    f.sync.SendLyricButtonClick();
    EXPECT_EQ(f.state.lyrics.countLyric(), 1);
}

TEST(TapSync, ATapIsStampedWithThePositionHeardAtTheKeyPress) {
    SyncFixture f({"a b c", "d"});
    f.sync.StartSynhroButtonClick();
    // The refresh timer read 1500 one tick ago; the song has moved on since.
    for (int32_t heard : {1523, 1549, 2001}) {
        f.state.playPosition = heard - 23;
        f.clock.position = heard;
        f.sync.mKeyPress(32);
        EXPECT_EQ(f.state.lyrics.arrLyric.back().timeBeg, uint32_t(heard));
        EXPECT_EQ(f.state.playPosition, heard);
    }
}

TEST(TapSync, NegativePositionsAreTreatedLikeTheStart) {
    SyncFixture f({"a b", "c"});
    f.sync.StartSynhroButtonClick();
    f.clock.position = -40;
    f.sync.mKeyPress(32);
    EXPECT_EQ(f.state.lyrics.countLyric(), 0);
    EXPECT_EQ(f.pane.line(0), QStringLiteral("/a b"));
}

TEST(TapSync, SplittingALine) {
    struct Case {
        QString line, token, rest;
    } cases[] = {
        {"при=вет мир", "при", "вет мир"},
        {"вет мир", "вет ", "мир"},
        {"мир", "мир", ""},
        {"a b=c", "a ", "b=c"},
        {"=def", "", "def"},
        {"ab=", "ab", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const TapSync::Split s = TapSync::takeNextSyllable(c.line);
        EXPECT_EQ(s.token, c.token) << c.line.toStdString();
        EXPECT_EQ(s.rest, c.rest) << c.line.toStdString();
    }
    const QString longRest = QString(2000, u'x');
    EXPECT_EQ(TapSync::takeNextSyllable(QStringLiteral("a ") + longRest).rest.size(), TapSync::kMaxRest);
    EXPECT_EQ(TapSync::takeNextSyllable(QStringLiteral("a=") + longRest).rest.size(), TapSync::kMaxRest);
    EXPECT_EQ(TapSync::takeNextSyllable(longRest).token.size(), 2000) << "a whole line is not cut";
}

TEST(TapSync, CollapsingSpaces) {
    struct Case {
        QString in, out;
    } cases[] = {{"a  b", "a b"}, {"a    b  c", "a b c"}, {"a\t\tb", "a\t\tb"}, {" a", " a"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(TapSync::collapseSpaces(c.in), c.out) << c.in.toStdString();
}

TEST(TapSync, PreparingTheText) {
    struct Case {
        QStringList in, out;
    } cases[] = {
        {{}, {}},
        {{" only "}, {" only "}},
        {{" a ", "", "  ", "/b", "c\t"}, {"/a", "/b", "/c"}},
        {{" /x", "y"}, {"//x", "/y"}},
        {{"", "", ""}, {}},
    };
    for (const Case& c : cases) {
        StringListLines pane(c.in);
        TapSync::prepareSyncText(pane);
        EXPECT_EQ(pane.list(), c.out) << c.in.join('|').toStdString();
    }
}
