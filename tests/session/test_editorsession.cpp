// The editing session headless: generated songs, the real playback engine on a
// manually clocked output, a plain text pane and scripted answers. Opening
// (menu and drop), playing, timing, the plus, the back-vocal mark, container
// saves, the lyrics stored inside the song, import and export.
#include "editorsession.h"
#include "wavbytes.h"
#include "cp1251.h"
#include "eprofile.h"
#include "fileio.h"
#include "lyrics3tag.h"
#include "songflow.h"
#include "lyricexchange.h"
#include "lyricformats.h"
#include "lyricfile.h"
#include "id3lyrics.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "scriptedprompts.h"
#include "songfixtures.h"
#include "tapsync.h"
#include "textlines.h"
#include "timelinehistory.h"
#include "timelineeditor.h"
#include "vocalanalysis.h"
#include "vocalfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <functional>

using fixtures::readFile;
using fixtures::writeFile;

namespace {

const QString kLyrics =
    QStringLiteral("quindo.test ver=02 crc=00000000 \r\n1000=/Ой \r\n1500:1700=лю\r\n2600=/ли \r\n");

QString timed(const QString& body) { return "quindo.test ver=02 crc=00000000 \r\n" + body; }

LyricTimeline timelineOf(std::initializer_list<const char*> texts, uint32_t first = 100, uint32_t step = 0) {
    LyricTimeline t;
    uint32_t at = first;
    for (const char* s : texts) {
        t.appendLyric(QString::fromUtf8(s), at, at);
        at += step;
    }
    return t;
}

// A 16-bit stereo PCM WAV of a quiet 440 Hz tone.
QByteArray pcmWav(int frames) {
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(3000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        for (int ch = 0; ch < 2; ++ch) data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    QByteArray wav = pcm16WavHeader(quint32(data.size()), 44100, 2) + data;
    return wav;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto o = std::make_unique<ManualClockOutput>(0, 256);
        output = o.get();
        engine.PlayerInit(std::move(o));
        session.recoveryFilePath = dir.filePath("recovery.qlyr");
        session.options = [this] { return options; };
        session.setZoomPercent(100);  // 10 ms a pixel
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString song(const QString& name, const QString& lyrics = QString(), int frames = 200) {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeFile(p, fixtures::mpegFrames(frames)));
        if (!lyrics.isEmpty()) {
            EXPECT_EQ(mp3lyrics::writeMp3Lyrics(p, lyrics).status, mp3lyrics::WriteResult::Written);
        }
        return p;
    }
    QString container(const QString& name, const QString& lyrics) {
        const QString p = dir.filePath(name);
        LyricTimeline tl;
        EXPECT_TRUE(loadLyricText(tl, QString(), lyrics));
        saveSongContainer(p, tl, fixtures::mpegFrames(150), {}, {}, false, QString());
        return p;
    }
    void storeInside(const QString& file, const QString& text) {
        ASSERT_EQ(mp3lyrics::writeMp3Lyrics(file, text).status, mp3lyrics::WriteResult::Written);
    }
    QStringList texts() const {
        QStringList out;
        for (const TMyLyric& l : session.timeline().arrLyric) out << l.lyric;
        return out;
    }
    // A song that is open, to see what a failed opening leaves.
    QString openPrevious() {
        const QString p = song("previous.mp3");
        EXPECT_TRUE(session.openSong(p));
        EXPECT_EQ(session.songPath(), p);
        return p;
    }

    QTemporaryDir dir;
    ManualClockOutput* output = nullptr;
    PlaybackEngine engine;
    StringListLines pane;
    ScriptedPrompts prompts;
    EditorSession session{engine, pane, prompts};
    EditorSession::Options options;
};

}  // namespace

TEST_F(Session, OpeningASongLoadsItsLyricsAsSavedWorkAndPlays) {
    QSignalSpy opened(&session, &EditorSession::songOpened);
    const QString p = song("Песня.mp3", kLyrics);
    ASSERT_TRUE(session.openSong(p));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
    EXPECT_EQ(session.songPath(), p);
    EXPECT_EQ(session.songKind(), "mp3");
    EXPECT_EQ(session.minusBytes(), fixtures::readFile(p));
    EXPECT_GT(session.songLength(), 5000);
    EXPECT_EQ(session.state().timelineHeight, session.songLength() / 10 + 2000);
    EXPECT_EQ(texts(), (QStringList{"/Ой ", "лю", "/ли "}));
    EXPECT_EQ(pane.lines(), (QStringList{"Ой лю", "ли "}));
    EXPECT_FALSE(session.modified());
    EXPECT_TRUE(engine.IsSongActive());
    EXPECT_FALSE(engine.IsSongPaused());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), p);
    // Every song starts a history of its own: nothing to undo.
    EXPECT_FALSE(session.history().canUndo());
}

// A song that does not decode, or cannot be read at all, is reported and the
// song open before stays loaded and playing with its timeline.
TEST_F(Session, ASongThatDoesNotDecodeLeavesThePreviousSongLoaded) {
    const QString good = song("Хорошая.mp3", kLyrics);
    ASSERT_TRUE(session.openSong(good));
    const uint32_t channel = engine.minusChannel;
    const LyricTimeline before = session.timeline();

    QByteArray noise(64 * 1024, '\0');
    for (char& c : noise) c = char(QRandomGenerator::global()->bounded(256));
    // Random bytes must not happen to start with an MPEG frame header.
    noise[0] = 'x';
    const QString fifo = dir.filePath("канал.mp3");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool write;
        bool lyricsInside;  // the lyrics exist, the audio does not load
    } cases[] = {{"пустая.mp3", QByteArray(), true, false},
                 {"шум.mp3", noise, true, false},
                 {"гул.wav", noise, true, false},
                 {"слова.mp3", QByteArray(5000, 'j'), true, true},
                 {"канал.mp3", QByteArray(), false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = dir.filePath(QString::fromUtf8(c.name));
        if (c.write) {
            ASSERT_TRUE(fixtures::writeFile(p, c.bytes));
        }
        if (c.lyricsInside) storeInside(p, timed("1=/a\r\n"));
        prompts.errors.clear();
        const SessionResult r = session.openSong(p);
        EXPECT_FALSE(r);
        ASSERT_EQ(prompts.errors.size(), 1);
        EXPECT_EQ(prompts.errors[0], r.message());
        // A FIFO is no file to read; the others are files without sound.
        if (p == fifo)
            EXPECT_EQ(r.message(), "Это не обычный файл: " + p);
        else
            EXPECT_EQ(r.message(), "Файл не содержит звука!\r" + p);
        EXPECT_EQ(session.songPath(), good);
        EXPECT_EQ(session.minusBytes(), fixtures::readFile(good));
        EXPECT_EQ(engine.minusChannel, channel);
        EXPECT_TRUE(engine.IsSongActive());
        EXPECT_TRUE(session.timeline() == before);
    }
}

// "Старт" after "Стоп" plays the song as it was opened (F2 twice loads it
// paused); a container damaged or removed on the disk meanwhile changes
// nothing and reports nothing.
TEST_F(Session, StartAfterStopPlaysTheSongAsOpenedWhateverHappenedToTheFile) {
    const QString p = container("Песня.pro+", kLyrics);
    ASSERT_TRUE(session.openSong(p));
    ASSERT_EQ(texts().size(), 3);
    const QByteArray good = fixtures::readFile(p);

    struct Case {
        const char* what;
        QByteArray bytes;  // what the file holds when play is asked for
    } cases[] = {{"damaged", QByteArray("not a container at all")}, {"removed", QByteArray()}};
    for (const auto& command : {"Старт", "F2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.what);
            session.stop();
            EXPECT_FALSE(session.pauseMarked());
            EXPECT_EQ(engine.minusChannel, 0u);
            QFile::remove(p);
            if (!c.bytes.isEmpty()) {
                ASSERT_TRUE(fixtures::writeFile(p, c.bytes));
            }
            prompts.errors.clear();
            SessionResult r;
            if (std::string(command) == "Старт") {
                r = session.play();
                EXPECT_FALSE(engine.IsSongPaused());
            } else {
                session.togglePause();  // nothing loaded: only the mark
                EXPECT_TRUE(session.pauseMarked());
                r = session.togglePause();
                EXPECT_FALSE(session.pauseMarked());
            }
            EXPECT_TRUE(r);
            EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
            EXPECT_NE(engine.minusChannel, 0u);
            EXPECT_EQ(session.songPath(), p);
            EXPECT_EQ(texts().size(), 3);
            ASSERT_TRUE(fixtures::writeFile(p, good));
        }
    }
}

// A timeline handed over as saved work: no step to undo, nothing unsaved, no
// block marks of the timeline it replaced, and the views hear of it.
TEST_F(Session, LoadTimelineStartsAfreshAsSavedWork) {
    ASSERT_TRUE(session.openSong(song("Песня.mp3", kLyrics)));
    session.recalcEndTimes();
    session.setBlock(0, 1);
    ASSERT_TRUE(session.modified());
    QSignalSpy changed(&session, &EditorSession::timelineChanged);
    LyricTimeline t;
    t.appendLyric("/раз", 100, 100);
    t.appendLyric("два", 400, 400);
    session.loadTimeline(t);
    EXPECT_TRUE(session.timeline() == t);
    EXPECT_FALSE(session.history().canUndo());
    EXPECT_FALSE(session.history().canRedo());
    EXPECT_FALSE(session.modified());
    EXPECT_EQ(session.state().blockBegin, -1);
    EXPECT_EQ(session.state().blockEnd, -1);
    EXPECT_EQ(changed.count(), 1);
    // The next command is the first step, and undoing it gives the loaded timeline back.
    session.clearTimeline();
    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(session.timeline() == t);
    EXPECT_FALSE(session.modified());
}

// The pause mark follows only "Пауза" (F2), "Стоп" and the opening of a song;
// the pause button pauses and plays without touching it.
TEST_F(Session, PauseMarkFollowsOnlyItsOwnCommandStopAndSongOpening) {
    ASSERT_TRUE(session.openSong(song("Пауза.mp3", QString(), 800)));
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_FALSE(session.pauseMarked());
    bool markSignal = false;
    QObject::connect(&session, &EditorSession::playStateChanged, [&](bool v) { markSignal = v; });
    struct Step {
        const char* what;
        bool paused;  // engine state afterwards
        bool mark;    // check mark afterwards
    };
    const Step steps[] = {
        {"start", false, false},
        {"F2", true, true},
        {"F2", false, false},
        {"button", true, false},
        {"button", false, false},
        {"F2", true, true},
        {"stop", true, false},
        // After "Стоп" start plays the song again at once.
        {"start", false, false},
        {"F2", true, true},
        {"F2", false, false},
        // Start while F2 paused: plays and clears the mark.
        {"F2", true, true},
        {"start", false, false},
        {"F2", true, true},
        {"open", false, false},
    };
    for (const Step& s : steps) {
        const std::string w = s.what;
        if (w == "start")
            session.play();
        else if (w == "F2")
            session.togglePause();
        else if (w == "button")
            session.pauseButton();
        else if (w == "stop")
            session.stop();
        else if (w == "open")
            session.openSong(song("Другая.mp3", QString(), 800));
        EXPECT_EQ(engine.IsSongPaused(), s.paused) << w;
        EXPECT_EQ(session.pauseMarked(), s.mark) << w;
        EXPECT_EQ(markSignal, s.mark) << w;
        output->advanceMs(50);
    }
}

// The transport commands of the bar, the menus and the keys. F3/F4 move from
// the position of the last refresh tick and do nothing at 0; the engine keeps
// its range (never before 0, never past the end).
TEST_F(Session, TransportCommandsMoveTheHeardPosition) {
    ASSERT_TRUE(session.openSong(song("Ход.mp3", kLyrics, 800)));
    const int32_t length = session.songLength();
    ASSERT_GT(length, 15000);
    session.play();
    struct Case {
        int32_t from, delta, expected;
    } cases[] = {{5000, 4500, 9500}, {5000, -4500, 500}, {3000, -4500, 0},
                 {0, 4500, 0},       {5000, 0, 5000},    {length - 3000, 4500, length}};
    for (const Case& c : cases) {
        session.seek(c.from);
        EXPECT_EQ(engine.GetSongPosition(), c.from);
        session.updatePlayPosition();  // the refresh tick
        session.rewindBy(c.delta);
        EXPECT_EQ(engine.GetSongPosition(), c.expected) << c.from << " " << c.delta;
    }

    session.setTempo(-25);
    session.setLevel(80);
    EXPECT_EQ(engine.songTempo, -25);
    EXPECT_EQ(engine.songLevel, 80);
    session.seek(0);
    output->advance(8192);
    const int32_t p0 = engine.GetSongPosition();
    output->advanceMs(2000);
    EXPECT_NEAR(engine.GetSongPosition() - p0, 1500, 40) << "three quarters of the speed at -25 %";
    // Kept for the next song.
    session.stop();
    session.setTempo(10);
    session.setLevel(20);
    EXPECT_EQ(engine.songTempo, 10);
    EXPECT_EQ(engine.songLevel, 20);
}

// The plus button switches the heard track in place and says which one plays.
TEST_F(Session, PlusSwitchKeepsThePositionAndReportsTheHeardTrack) {
    ASSERT_TRUE(session.openSong(song("Минус.mp3", QString(), 800)));
    EXPECT_FALSE(session.plusAudible());
    ASSERT_TRUE(session.addPlus(song("Минус+.mp3", QString(), 800)));
    QSignalSpy audible(&session, &EditorSession::plusAudibleChanged);
    session.play();
    output->advanceMs(1500);
    session.pauseButton();
    const int32_t pos = engine.GetSongPosition();
    session.switchPlus();
    EXPECT_TRUE(session.plusAudible());
    EXPECT_TRUE(engine.plusActive);
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_NEAR(engine.GetSongPosition(), pos, 5);
    session.switchPlus();
    EXPECT_FALSE(session.plusAudible());
    ASSERT_GE(audible.size(), 2);
    EXPECT_TRUE(audible[0][0].toBool());
    EXPECT_FALSE(audible.last()[0].toBool());
}

// Ctrl+Space plays from 1 s before the selected syllable; Ctrl+L repeats its
// line (from its first syllable to the next line) until called again or
// another song opens.
TEST_F(Session, PlayFromTheSelectionAndTheLineLoop) {
    ASSERT_TRUE(session.openSong(song("Петля.mp3", kLyrics, 800)));
    session.pauseButton();
    EXPECT_FALSE(session.toggleLineLoop()) << "nothing selected";
    session.timelineEditor().selectNext();
    session.timelineEditor().selectNext();  // "лю" at 1500
    session.playFromSelection();
    EXPECT_EQ(engine.GetSongPosition(), 500);
    EXPECT_FALSE(engine.IsSongPaused());

    QSignalSpy loop(&session, &EditorSession::lineLoopChanged);
    session.pauseButton();
    ASSERT_TRUE(session.toggleLineLoop());
    EXPECT_TRUE(session.lineLooping());
    EXPECT_EQ(engine.GetSongPosition(), 1000) << "the line starts at its first syllable";
    EXPECT_FALSE(engine.IsSongPaused());
    output->advanceMs(1800);  // past the next line's start at 2600
    EXPECT_GE(engine.GetSongPosition(), 2600);
    QTest::qWait(80);
    EXPECT_LT(engine.GetSongPosition(), 1100) << "back at the line's start";
    EXPECT_FALSE(session.toggleLineLoop());
    EXPECT_FALSE(session.lineLooping());
    output->advanceMs(1800);
    QTest::qWait(80);
    EXPECT_GE(engine.GetSongPosition(), 2600) << "the loop is off";

    ASSERT_TRUE(session.toggleLineLoop());
    ASSERT_TRUE(session.openSong(song("Другая.mp3", QString(), 800)));
    EXPECT_FALSE(session.lineLooping()) << "a new song ends the loop";
    ASSERT_GE(loop.size(), 4);
    EXPECT_FALSE(loop.last()[0].toBool());
}

// "Старт" plays from the beginning, after "Стоп" too (from the bytes the
// session holds), and a song is never read from its file again.
TEST_F(Session, StartPlaysFromTheBeginningAndReloadsOnlyAfterStop) {
    const QString p = song("Старт.mp3", QString(), 800);
    ASSERT_TRUE(session.openSong(p));
    ASSERT_TRUE(session.play());
    output->advanceMs(2000);
    EXPECT_GT(engine.GetSongPosition(), 1500);
    ASSERT_TRUE(session.play());
    EXPECT_EQ(engine.GetSongPosition(), 0);
    EXPECT_FALSE(engine.IsSongPaused());
    output->advanceMs(500);
    EXPECT_GT(engine.GetSongPosition(), 0);

    session.stop();
    EXPECT_EQ(engine.minusChannel, 0u);
    ASSERT_TRUE(QFile::remove(p));  // the file gone: the song still plays
    ASSERT_TRUE(session.play());
    EXPECT_NE(engine.minusChannel, 0u) << "with nothing loaded, start loads the song again";
    EXPECT_FALSE(engine.IsSongPaused());
    output->advanceMs(300);
    EXPECT_GT(engine.GetSongPosition(), 0);
    session.togglePause();
    ASSERT_TRUE(session.togglePause());
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_TRUE(session.play());
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
}

// Every whole-timeline command is one recorded step: undo gives the timeline
// before, redo the one after, and the change signal carries the whole range.
TEST_F(Session, TimelineCommandsAreRecordedSteps) {
    ASSERT_TRUE(session.openSong(song("Песня.mp3", kLyrics)));
    struct Case {
        const char* label;
        std::function<void()> run;
    } cases[] = {
        {"растяжение лирики", [&] { session.stretchLyric(true); }},
        {"сжатие лирики", [&] { session.stretchLyric(false); }},
        {"расчёт времени окончания слогов", [&] { session.recalcEndTimes(); }},
        {"очистка времени окончания слогов", [&] { session.clearEndTimes(); }},
        {"очистка лирики", [&] { session.clearTimeline(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case starts from the loaded lyrics with a block marked.
        while (session.history().canUndo()) session.undo();  // back to the lyrics as loaded
        session.setBlock(0, 1);
        const LyricTimeline before = session.timeline();
        QSignalSpy changed(&session, &EditorSession::timelineChanged);
        c.run();
        const LyricTimeline after = session.timeline();
        ASSERT_FALSE(after == before);
        EXPECT_TRUE(session.modified());
        EXPECT_EQ(session.history().undoLabel(), QString::fromUtf8(c.label));
        ASSERT_GE(changed.size(), 1);
        const auto range = changed[0][0].value<TimelineChange>();
        EXPECT_EQ(range, (TimelineChange{0, before.countLyric(), after.countLyric()}));
        ASSERT_TRUE(session.undo());
        EXPECT_TRUE(session.timeline() == before);
        ASSERT_TRUE(session.redo());
        EXPECT_TRUE(session.timeline() == after);
    }
    // Clearing the timeline leaves no block marks behind for the next taps.
    EXPECT_EQ(session.state().blockBegin, -1);
    EXPECT_EQ(session.state().blockEnd, -1);
}

// F5 stores the text without the first line mark; taking the mark off the
// timeline is a step of its own, so undo puts it back and the work is then
// unsaved again.
TEST_F(Session, SavingTakesTheFirstLineMarkOffAsARecordedStep) {
    const QString p = song("Песня.mp3");
    ASSERT_TRUE(session.openSong(p));
    LyricTimeline tl;
    ASSERT_TRUE(loadLyricText(tl, QString(), kLyrics));
    session.replaceTimeline(tl, QStringLiteral("вставка"));
    ASSERT_TRUE(session.modified());
    QSignalSpy saved(&session, &EditorSession::savedStateChanged);
    ASSERT_TRUE(session.saveLyricsToSong());
    EXPECT_FALSE(session.modified());
    ASSERT_GE(saved.size(), 1);
    EXPECT_FALSE(saved.last()[0].toBool());
    EXPECT_EQ(session.timeline()[0].lyric, "Ой ");
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(p), buildLyricText(session.timeline(), false, QString()));
    EXPECT_EQ(session.history().undoLabel(), "сохранение лирики");
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.timeline()[0].lyric, "/Ой ");
    EXPECT_TRUE(session.modified());
}

// F5 on an MP3 also puts the timeline into the ID3v2 tag (SYLT) unless the
// setting is off; F8 takes it out again.
TEST_F(Session, SavingAnMp3WritesTheSyncedLyricsFrameAsTheSettingSays) {
    const QString p = song("Песня.mp3");
    ASSERT_TRUE(session.openSong(p));
    LyricTimeline tl;
    ASSERT_TRUE(loadLyricText(tl, QString(), kLyrics));
    session.replaceTimeline(tl, QStringLiteral("вставка"));
    bool id3 = false;
    session.options = [&] {
        EditorSession::Options o;
        o.id3Lyrics = id3;
        return o;
    };
    ASSERT_TRUE(session.saveLyricsToSong());
    EXPECT_FALSE(id3lyrics::readSyncedLyricsOfFile(p).has_value());
    id3 = true;
    ASSERT_TRUE(session.saveLyricsToSong());
    const std::optional<LyricTimeline> synced = id3lyrics::readSyncedLyricsOfFile(p);
    ASSERT_TRUE(synced.has_value());
    ASSERT_EQ(synced->countLyric(), session.timeline().countLyric());
    for (int i = 0; i < synced->countLyric(); ++i) EXPECT_EQ((*synced)[i].timeBeg, session.timeline()[i].timeBeg) << i;
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(p), buildLyricText(session.timeline(), false, QString()));
    ASSERT_TRUE(session.clearLyricsInSong());
    EXPECT_FALSE(id3lyrics::readSyncedLyricsOfFile(p).has_value());
    EXPECT_TRUE(mp3lyrics::readMp3Lyrics(p).isEmpty());
}

// The question about unsaved work before another song opens.
TEST_F(Session, UnsavedWorkIsAskedAboutBeforeAnotherSongOpens) {
    const QString first = song("Первая.mp3");
    const QString second = song("Вторая.mp3", kLyrics);
    struct Case {
        SessionPrompts::Answer answer;
        bool opens;
        bool savedIntoFirst;
    } cases[] = {{SessionPrompts::Answer::Cancel, false, false},
                 {SessionPrompts::Answer::No, true, false},
                 {SessionPrompts::Answer::Yes, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        ASSERT_TRUE(fixtures::writeFile(first, fixtures::mpegFrames(200)));
        prompts.answers = {SessionPrompts::Answer::No};  // whatever is open now is dropped
        ASSERT_TRUE(session.openSong(first));
        session.clearTimeline();
        LyricTimeline tl;
        ASSERT_TRUE(loadLyricText(tl, QString(), kLyrics));
        session.replaceTimeline(tl, QStringLiteral("вставка"));
        prompts.questions.clear();
        prompts.answers = {c.answer};
        session.openSong(second);
        // It names the file Да writes: the song open now.
        EXPECT_EQ(prompts.questions, QStringList{"Сохранить лирику в файл песни?\n" + QFileInfo(first).fileName()});
        EXPECT_EQ(session.songPath(), c.opens ? second : first);
        EXPECT_EQ(!mp3lyrics::readMp3Lyrics(first).isEmpty(), c.savedIntoFirst);
    }
}

// The tapping controller handed out by the session records every tap.
TEST_F(Session, TapsThroughTheSessionsControllerAreUndoable) {
    ASSERT_TRUE(session.openSong(song("Песня.mp3")));
    pane.setText(QStringLiteral("ра=ду=га"));
    session.tapSync().StartSynhroButtonClick();
    ASSERT_TRUE(session.state().syncMode);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 50 && session.clock().GetSongPosition() < 400 * (i + 1); ++k) output->advanceMs(20);
        session.tapSync().SendLyric();
    }
    session.tapSync().StartSynhroButtonClick();
    ASSERT_EQ(session.timeline().countLyric(), 3);
    EXPECT_TRUE(session.modified());
    int steps = 0;
    while (session.undo()) ++steps;
    EXPECT_GE(steps, 3);
    EXPECT_TRUE(session.timeline().isEmpty());
}

// A lyric file of another program replaces the timeline as one recorded step
// and the text pane shows its lines; a file that cannot be read changes nothing.
TEST_F(Session, ImportingALyricFileIsOneRecordedStep) {
    LyricTimeline old;
    old.appendLyric(QStringLiteral("/old "), 500, 500);
    old.appendLyric(QStringLiteral("line"), 900, 900);
    old.calcEndTimes(false);
    session.replaceTimeline(old, QStringLiteral("setup"));
    session.markSaved();
    session.setBlock(0, 1);
    pane.setText(QStringLiteral("old line"));
    const int stepsBefore = session.history().undoCount();

    ASSERT_TRUE(fixtures::writeFile(dir.filePath("bad.ass"), "[Events]\nDialogue: 0,0:00:01.00\n"));
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("song.mp3"), fixtures::mpegFrames(20)));
    for (const char* name : {"bad.ass", "missing.srt", "song.mp3"}) {
        SCOPED_TRACE(name);
        const QString p = dir.filePath(QString::fromUtf8(name));
        prompts.errors.clear();
        const SessionResult r = session.importLyrics(p);
        EXPECT_FALSE(r);
        EXPECT_TRUE(r.message().contains(p)) << r.message().toStdString();
        EXPECT_EQ(prompts.errors, QStringList{r.message()});
        EXPECT_EQ(session.timeline(), old);
        EXPECT_EQ(pane.text(), QStringLiteral("old line"));
        EXPECT_EQ(session.history().undoCount(), stepsBefore);
        EXPECT_EQ(session.state().blockBegin, 0);
        EXPECT_FALSE(session.modified());
    }

    const QString vtt = dir.filePath("in.vtt");
    ASSERT_TRUE(fixtures::writeFile(vtt,
                                    "WEBVTT\n\n00:01.000 --> 00:03.000\nПри<00:01.400>вет <00:02.000>мир\n\n"
                                    "00:04.000 --> 00:05.000\nДом\n"));
    QSignalSpy changed(&session, &EditorSession::timelineChanged);
    ASSERT_TRUE(session.importLyrics(vtt)) << prompts.errors.join("\n").toStdString();
    EXPECT_TRUE(prompts.questions.isEmpty()) << "nothing unsaved: no question";
    EXPECT_EQ(texts(), (QStringList{"/При", "вет ", "мир", "/Дом"}));
    EXPECT_EQ(session.timeline()[1].timeBeg, 1400u);
    EXPECT_EQ(pane.lines(), (QStringList{QStringLiteral("Привет мир"), QStringLiteral("Дом")}));
    EXPECT_EQ(session.state().blockBegin, -1);
    EXPECT_EQ(session.state().blockEnd, -1);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(session.modified());
    EXPECT_EQ(session.history().undoCount(), stepsBefore + 1);
    EXPECT_EQ(session.history().undoLabel(), QStringLiteral("импорт лирики"));
    const LyricTimeline imported = session.timeline();
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.timeline(), old);
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.timeline(), imported);

    // Unsaved work: Отмена keeps it, nothing is read.
    prompts.answers = {SessionPrompts::Answer::Cancel};
    EXPECT_TRUE(session.importLyrics(dir.filePath("missing.srt")));
    EXPECT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(session.timeline(), imported);

    // A second voice over the first: the first is taken at its times, the
    // other listed in one message; the import still succeeds.
    const QString duet = dir.filePath("duet.srt");
    ASSERT_TRUE(fixtures::writeFile(duet,
                                    "1\n00:00:01,000 --> 00:00:04,000\nПервый\n\n"
                                    "2\n00:00:01,000 --> 00:00:04,000\nВторой\n\n"
                                    "3\n00:00:05,000 --> 00:00:06,000\nДальше\n"));
    prompts.answers = {SessionPrompts::Answer::No};
    prompts.errors.clear();
    ASSERT_TRUE(session.importLyrics(duet));
    EXPECT_EQ(texts(), (QStringList{"/Первый", "/Дальше"}));
    EXPECT_EQ(session.timeline()[1].timeBeg, 5000u);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("00:01.00 Второй"))) << prompts.errors[0].toStdString();
}

// Songs and lyric files whose extensions are in capitals open as any other
// on a system whose file names are case-sensitive: the audio beside the chosen
// (or dropped) file, the lyric file beside the song and the companion "+" file
// are found in the letter case they have on disk.
TEST_F(Session, SongFilesAreFoundWhateverTheLetterCaseOfTheirExtension) {
    struct Case {
        const char* name;
        QStringList mp3s;        // MPEG files written
        QStringList wavs;        // WAV files written
        QStringList lyricFiles;  // .elyr/.lrc files written, holding "/имя"
        QString chosen;          // what the author opens (or drops)
        bool drop;
        QString expected;  // the song that opens
        bool withLyrics;   // the lyric file beside it is loaded
        bool plus;         // a companion "+" file is loaded
    };
    const Case cases[] = {
        {"upper-case MP3 only", {"Upper.MP3"}, {}, {}, "Upper.MP3", false, "Upper.MP3", false, false},
        {"mixed-case MP3", {"Mixed.Mp3"}, {}, {}, "Mixed.Mp3", false, "Mixed.Mp3", false, false},
        {"upper-case WAV only", {}, {"Wave.WAV"}, {}, "Wave.WAV", false, "Wave.WAV", false, false},
        {"WAV chosen, upper-case MP3 beside it",
         {"Pair.MP3"},
         {"Pair.wav"},
         {},
         "Pair.wav",
         false,
         "Pair.MP3",
         false,
         false},
        {"upper-case WAV chosen, upper-case MP3 beside it",
         {"E.MP3"},
         {"E.WAV"},
         {},
         "E.WAV",
         false,
         "E.MP3",
         false,
         false},
        {"both cases present: the one chosen",
         {"Both.mp3", "Both.MP3"},
         {},
         {},
         "Both.MP3",
         false,
         "Both.MP3",
         false,
         false},
        {"companion plus in capitals", {"Duet.mp3", "Duet+.MP3"}, {}, {}, "Duet.mp3", false, "Duet.mp3", false, true},
        {"upper-case lyric file beside the song", {"F.MP3"}, {}, {"F.ELYR"}, "F.MP3", false, "F.MP3", true, false},
        {"upper-case lrc beside the song", {"G.mp3"}, {}, {"G.LRC"}, "G.mp3", false, "G.mp3", true, false},
        {"dropped lyric file beside an upper-case MP3",
         {"H.MP3"},
         {},
         {"H.elyr"},
         "H.elyr",
         true,
         "H.MP3",
         true,
         false},
        {"dropped lyric file beside a mixed-case MP3", {"I.mP3"}, {}, {"I.ELYR"}, "I.ELYR", true, "I.mP3", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        for (const QString& m : c.mp3s) ASSERT_TRUE(writeFile(here.filePath(m), fixtures::mpegFrames(120)));
        for (const QString& w : c.wavs) ASSERT_TRUE(writeFile(here.filePath(w), pcmWav(44100)));
        for (const QString& f : c.lyricFiles) {
            const QByteArray bytes =
                f.endsWith("LRC") ? QByteArray("[00:01.00]/имя\n") : timed("1000=/имя\r\n").toUtf8();
            ASSERT_TRUE(writeFile(here.filePath(f), bytes));
        }
        session.loadTimeline(LyricTimeline());
        prompts.errors.clear();
        const QString chosen = here.filePath(c.chosen);
        const SessionResult r = c.drop ? session.dropFiles({chosen}) : session.openSong(chosen);
        ASSERT_TRUE(r) << r.message().toStdString();
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
        EXPECT_EQ(session.songPath(), here.filePath(c.expected));
        EXPECT_EQ(session.minusBytes(), readFile(here.filePath(c.expected)));
        EXPECT_EQ(texts().join("").contains(QStringLiteral("имя")), c.withLyrics) << texts().join("|").toStdString();
        EXPECT_EQ(!session.plusBytes().isEmpty(), c.plus);
        EXPECT_TRUE(engine.IsSongActive());
    }
}

// The session analyses the vocal of the open song by itself: after the song
// and its plus open, again for the next song (whose opening drops the old
// result), and the snapping it is told to do uses the onsets once they exist.
TEST_F(Session, VocalAnalysisFollowsTheOpenSongAndFeedsSnapping) {
    vocalfix::SongOptions o;
    o.seconds = 8;
    o.plusDelay = 300;
    const vocalfix::Song sung = vocalfix::makeSong(o);
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("minus.wav"), vocalfix::wavBytes(sung.minus, sung.rate)));
    ASSERT_TRUE(fixtures::writeFile(dir.filePath("minus+.wav"), vocalfix::wavBytes(sung.plus, sung.rate)));
    ASSERT_TRUE(
        fixtures::writeFile(dir.filePath("silent.wav"), vocalfix::wavBytes(std::vector<float>(44100 * 3, 0.f), 44100)));
    QSignalSpy started(&session, &EditorSession::vocalAnalysisStarted);
    QSignalSpy finished(&session, &EditorSession::vocalAnalysisFinished);
    session.setTapDelay(40);
    session.setSnapToVocal(true);
    EXPECT_EQ(session.tapSync().tapDelayMs, 40);

    // Off (the default): opening a song starts nothing.
    ASSERT_TRUE(session.openSong(dir.filePath("silent.wav")));
    QCoreApplication::processEvents();
    EXPECT_EQ(started.size(), 0);

    session.setVocalAnalysisEnabled(true);
    ASSERT_TRUE(session.openSong(dir.filePath("minus.wav")));  // the "+" file beside it comes along
    ASSERT_FALSE(session.plusBytes().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.vocalAnalysisRunning());
    EXPECT_EQ(session.tapSync().snapOnsets, nullptr) << "no onsets before the analysis ends";
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(session.vocalTrack().source, vocal::VocalTrack::Source::Residual);
    EXPECT_FALSE(session.vocalTrack().onsets.empty());
    EXPECT_EQ(session.tapSync().snapOnsets, &session.vocalTrack().marks);
    EXPECT_EQ(session.timelineEditor().snapOnsets, &session.vocalTrack().marks);
    session.setSnapToVocal(false);
    EXPECT_EQ(session.tapSync().snapOnsets, nullptr);
    session.setSnapToVocal(true);

    // Start after stop reads the same recording again: not analysed again.
    const int startedBefore = started.size();
    session.stop();
    ASSERT_TRUE(session.play());
    QCoreApplication::processEvents();
    EXPECT_EQ(started.size(), startedBefore);

    // The next song: the old onsets go at once, its own analysis runs.
    ASSERT_TRUE(session.openSong(dir.filePath("silent.wav")));
    QCoreApplication::processEvents();
    EXPECT_EQ(started.size(), startedBefore + 1);
    EXPECT_TRUE(session.vocalTrack().onsets.empty());
    EXPECT_EQ(session.tapSync().snapOnsets, nullptr);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(session.tapSync().snapOnsets, nullptr) << "a song without a vocal has nothing to snap to";
    EXPECT_FALSE(session.alignToVocal());
}

namespace {

// An ID3v1 tag naming the song (code page 1251).
QByteArray id3v1(const QString& title, const QByteArray& artist) {
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    const QByteArray t = cp1251::encode(title);
    tag.replace(3, t.size(), t);
    tag.replace(33, artist.size(), artist);
    tag[127] = char(255);
    return tag;
}

// An LRC file of n timed lines of one syllable each.
QByteArray lrcOfLines(int n) {
    QByteArray out;
    out.reserve(qsizetype(n) * 14);
    for (int i = 0; i < n; ++i) {
        const int cs = i * 3;  // centiseconds
        out += QStringLiteral("[%1:%2.%3]ла\n")
                   .arg(cs / 6000, 2, 10, QLatin1Char('0'))
                   .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
                   .arg(cs % 100, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    }
    return out;
}

}  // namespace

// "Экспорт лирики…": the format follows the dialog's filter unless the typed
// name says another; the song's tag comes from the bytes read at opening, not
// from the file as it is now; failures are shown and leave no file.
TEST_F(Session, ExportWritesTheChosenFormatWithTheSongsOwnTag) {
    const QString p = dir.filePath("Песня.mp3");
    const QByteArray frames = fixtures::mpegFrames(400);
    ASSERT_TRUE(fixtures::writeFile(p, frames + id3v1(QStringLiteral("Песня"), "Band")));
    ASSERT_TRUE(session.openSong(p));
    LyricTimeline t;
    t.appendLyric(QStringLiteral("/old "), 500, 500);
    t.appendLyric(QStringLiteral("line"), 900, 900);
    t.calcEndTimes(false);
    session.loadTimeline(t);
    // Another program renames the song in its tag after it opened.
    ASSERT_TRUE(fixtures::writeFile(p, frames + id3v1(QStringLiteral("Чужая"), "Other")));

    const QStringList filters = lyricexchange::exportFilters();
    struct Case {
        const char* typed;
        int filter;
        const char* written;
        lyricformats::LyricFormat format;
    } cases[] = {
        {"a", 0, "a.lrc", lyricformats::LyricFormat::Lrc},     {"b", 1, "b.lrc", lyricformats::LyricFormat::Elrc},
        {"c.lrc", 2, "c.lrc", lyricformats::LyricFormat::Lrc},  // a typed ".lrc" against the ASS filter
        {"d.srt", 1, "d.srt", lyricformats::LyricFormat::Srt},  // the typed extension wins
        {"e.lrc", 0, "e.lrc", lyricformats::LyricFormat::Lrc},  // ".lrc": the filter picks the flavour
        {"f", 4, "f.vtt", lyricformats::LyricFormat::Vtt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(session.exportLyrics(dir.filePath(QString::fromUtf8(c.typed)), filters[c.filter], {}));
        const QByteArray bytes = fixtures::readFile(dir.filePath(QString::fromUtf8(c.written)));
        ASSERT_FALSE(bytes.isEmpty());
        const lyricformats::LyricDocument doc = lyricformats::readLyrics(bytes, c.format);
        ASSERT_EQ(doc.lines.size(), 1u);
        EXPECT_EQ(doc.lines[0].text(), QStringLiteral("old line"));
    }
    EXPECT_TRUE(fixtures::readFile(dir.filePath("b.lrc")).contains("<00:00.90>")) << "Enhanced LRC times the syllables";
    EXPECT_FALSE(fixtures::readFile(dir.filePath("a.lrc")).contains("<00:00.90>"));
    const lyricformats::LyricDocument lrc = lyricformats::readLrc(fixtures::readFile(dir.filePath("a.lrc")));
    EXPECT_EQ(lrc.meta.title, QStringLiteral("Песня"));
    EXPECT_EQ(lrc.meta.artist, QStringLiteral("Band"));
    EXPECT_EQ(lrc.meta.lengthMs, uint32_t(session.songLength()) / 1000 * 1000);  // LRC keeps whole seconds
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();

    EXPECT_FALSE(session.exportLyrics(dir.filePath("no/such/folder/out.srt"), filters[5], {}));
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(dir.filePath("no/such/folder/out.srt")));
    session.clearTimeline();
    const SessionResult empty = session.exportLyrics(dir.filePath("empty.srt"), filters[5], {});
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.message(), QStringLiteral("Нет лирики для экспорта"));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.srt")));
}

// One limit of syllables at every way onto the timeline and into a file: a
// source over it is refused with the one message and nothing changes or is
// written; a full timeline takes no more taps, copies or added syllables.
TEST_F(Session, TheSyllableLimitHoldsAtEveryDoor) {
    const int max = LyricTimeline::kMaxSyllables;
    const QString limit = UserError::tooManySyllables().message();
    // Whether fn raised the syllable limit's error (and no other).
    auto raisesLimit = [](const std::function<void()>& fn) {
        try {
            fn();
        } catch (const UserError& e) {
            return e.kind() == UserError::Kind::TooManySyllables;
        }
        return false;
    };
    const QString overFile = dir.filePath("over.lrc");
    ASSERT_TRUE(fixtures::writeFile(overFile, lrcOfLines(max + 1)));
    LyricTimeline full;
    for (int i = 0; i < max; ++i) full.appendLyric(QStringLiteral("ла"), uint32_t(i) * 10, uint32_t(i) * 10);
    EXPECT_TRUE(raisesLimit([&] { full.appendLyric(QStringLiteral("ла"), 0, 0); }));
    LyricTimeline over = full;
    over.arrLyric.push_back(TMyLyric{QStringLiteral("ла"), 2000000, 2000000, 0});  // behind the model's back

    // Just over the limit, well within the size limit, inside a song and in a
    // lyric file beside one.
    QString many = timed(QString());
    for (int i = 0; i <= max; ++i) many += QStringLiteral("1=x\r\n");
    const QString manyInside = song("many.mp3");
    storeInside(manyInside, many);
    const QString manyBeside = song("beside.mp3");
    ASSERT_TRUE(writeFile(path("beside.elyr"), many.toUtf8()));
    // Only synced lyrics (SYLT) in the ID3v2 tag, one syllable too many.
    const QString manySynced = path("synced.mp3");
    ASSERT_TRUE(writeFile(manySynced, id3lyrics::renderLyricsTag({}, over) + fixtures::mpegFrames(200)));

    ASSERT_TRUE(session.openSong(song("Песня.mp3", kLyrics)));
    const QStringList opened = texts();
    struct Door {
        const char* name;
        std::function<void()> enter;
        QString error;
    };
    const std::vector<Door> doors = {
        {"open, lyrics inside the song", [&] { session.openSong(manyInside); }, limit + "\r" + manyInside},
        {"open, lyric file beside the song", [&] { session.openSong(manyBeside); }, limit + "\r" + manyBeside},
        {"open, synced lyrics in the tag", [&] { session.openSong(manySynced); }, limit + "\r" + manySynced},
        {"import", [&] { session.importLyrics(overFile); }, limit + "\r" + overFile},
        {"replace (recovered work, tools)", [&] { session.replaceTimeline(over, QStringLiteral("вставка")); }, limit},
        {"load", [&] { session.loadTimeline(over); }, limit},
    };
    for (const Door& d : doors) {
        SCOPED_TRACE(d.name);
        prompts.errors.clear();
        d.enter();
        EXPECT_EQ(prompts.errors, QStringList{d.error});
        EXPECT_EQ(texts(), opened);
    }

    // A full timeline: a tap leaves the syllable in the pane, a block is not copied.
    session.loadTimeline(full);
    pane.setText(QStringLiteral("ра=ду"));
    session.tapSync().StartSynhroButtonClick();
    for (int k = 0; k < 50 && session.clock().GetSongPosition() < 400; ++k) output->advanceMs(20);
    session.tapSync().SendLyric();
    session.tapSync().StartSynhroButtonClick();
    EXPECT_EQ(session.timeline().countLyric(), max);
    EXPECT_TRUE(pane.line(0).startsWith(QStringLiteral("ра")));
    int bb = 0, be = 1;
    EXPECT_FALSE(full.copyLyricBlock(0, 1, 3000000, 4000000, bb, be));
    EXPECT_EQ(full.countLyric(), max);

    // Writers refuse a timeline over the limit and write nothing.
    const QString container = dir.filePath("over.pro+");
    EXPECT_TRUE(
        raisesLimit([&] { saveSongContainer(container, over, fixtures::mpegFrames(20), {}, {}, false, QString()); }));
    EXPECT_FALSE(QFile::exists(container));
    QString error;
    const QString exported = dir.filePath("out.srt");
    EXPECT_FALSE(lyricexchange::exportLyricFile(over, exported, lyricformats::LyricFormat::Srt, {}, {}, &error));
    EXPECT_EQ(error, limit + "\r" + exported);
    EXPECT_FALSE(QFile::exists(exported));

    // Exactly at the limit a lyric file beside the song loads.
    many = timed(QString());
    for (int i = 0; i < max; ++i) many += QStringLiteral("1=x\r\n");
    ASSERT_TRUE(writeFile(path("limit.elyr"), many.toUtf8()));
    ASSERT_TRUE(session.openSong(song("limit.mp3")));
    EXPECT_EQ(session.timeline().countLyric(), max);
}

// ---------------------------------------------------------------- opening

TEST_F(Session, WavChosenBesideMp3OpensTheMp3WithTheWavsLyrics) {
    const QString songFile = song("Песня.mp3");
    const QString wav = path("Песня.wav");
    ASSERT_TRUE(writeFile(wav, pcmWav(44100)));
    storeInside(wav, timed("1000=/Из \r\n1500=вава\r\n"));
    storeInside(songFile, timed("1000=/Из \r\n1500=мп3\r\n"));
    session.loadTimeline(timelineOf({"a", "b", "c", "d", "e"}, 100, 100));
    session.setBlock(3, 4);
    QSignalSpy opened(&session, &EditorSession::songOpened);
    QSignalSpy playState(&session, &EditorSession::playStateChanged);
    QSignalSpy changed(&session, &EditorSession::timelineChanged);

    const SessionResult r = session.openSong(wav);
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(session.songPath(), songFile);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), wav) << "the status bar names the chosen file";
    EXPECT_EQ(texts(), (QStringList{"/Из ", "вава"}));
    EXPECT_EQ(pane.lines(), QStringList{"Из вава"});
    EXPECT_EQ(session.state().blockBegin, -1);
    EXPECT_EQ(session.state().blockEnd, -1);
    EXPECT_EQ(session.state().dragIndex, -1);
    EXPECT_GT(engine.songLength, 5000);
    EXPECT_EQ(session.songLength(), engine.songLength);
    EXPECT_EQ(session.state().timelineHeight, engine.songLength / 10 + 2000);
    EXPECT_FALSE(engine.IsSongPaused());
    ASSERT_FALSE(playState.isEmpty());
    EXPECT_FALSE(playState.last().at(0).toBool()) << "the pause mark goes";
    EXPECT_FALSE(changed.isEmpty()) << "the views hear of the new timeline";
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(Session, SongWithoutLyricsAnywhereKeepsThePreviousTimeline) {
    const QString first = song("first.mp3");
    ASSERT_TRUE(writeFile(path("first.elyr"), timed("100=/раз\r\n").toUtf8()));
    ASSERT_TRUE(session.openSong(first));
    ASSERT_EQ(texts(), QStringList{"/раз"});
    const QString second = song("second.mp3");
    ASSERT_TRUE(session.openSong(second));
    EXPECT_EQ(session.songPath(), second);
    EXPECT_EQ(texts(), QStringList{"/раз"});
}

TEST_F(Session, ContainerGivesOnlyItsOwnSongText) {
    const QString container = path("song.pro+");
    saveSongContainer(container, timelineOf({"/Мы ", "поём"}, 1000, 500), fixtures::mpegFrames(100), {}, {}, false,
                      QString());
    ASSERT_TRUE(writeFile(path("song.elyr"), timed("5=/чужой\r\n").toUtf8()));

    const SessionResult r = session.openSong(container);
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(session.songPath(), container);
    EXPECT_TRUE(engine.hasSong());
    EXPECT_EQ(texts(), (QStringList{"Мы ", "поём"}));
}

TEST_F(Session, ContainerWithoutSongTextLeavesTheTimeline) {
    session.loadTimeline(timelineOf({"/old"}, 1));
    const QString container = path("bare.pro+");
    saveSongContainer(container, LyricTimeline(), fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_TRUE(writeFile(path("bare.elyr"), timed("5=/чужой\r\n").toUtf8()));
    ASSERT_TRUE(session.openSong(container));
    EXPECT_EQ(texts(), QStringList{"/old"});
}

TEST_F(Session, NothingToOpenChangesNothing) {
    const QString previous = openPrevious();
    session.loadTimeline(timelineOf({"a", "b", "c", "d"}, 100, 100));
    session.setBlock(2, 3);
    ASSERT_TRUE(writeFile(path("a.elyr"), timed("5=/x\r\n").toUtf8()));
    ASSERT_TRUE(writeFile(path("notes.txt"), "text"));
    QSignalSpy opened(&session, &EditorSession::songOpened);
    for (const QString& chosen : {path("a.elyr"), path("notes.txt"), path("missing.mp3")}) {
        SCOPED_TRACE(chosen.toStdString());
        EXPECT_TRUE(session.openSong(chosen));
        EXPECT_EQ(opened.count(), 0);
        EXPECT_EQ(session.songPath(), previous);
        EXPECT_EQ(session.state().blockBegin, 2);
        EXPECT_EQ(texts(), (QStringList{"a", "b", "c", "d"}));
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
    }
}

TEST_F(Session, ErrorsReachTheUserAndLeaveTheOpenSong) {
    const QString previous = openPrevious();
    QSignalSpy opened(&session, &EditorSession::songOpened);
    // A stored envelope that does not decompress: nothing changes at all.
    const QString notAStream = song("broken.mp3");
    lyrics3::TID3v1Tag tag;
    tag.SetLyrics(mp3lyrics::wideBase64("emz" + QString("not a stream"), mp3lyrics::Base64Direction::Encode));
    ASSERT_TRUE(tag.SaveToFile(notAStream));
    // A stored envelope whose compressed text is damaged.
    const QString damagedStream = song("Плохая.mp3", kLyrics);
    {
        const QByteArray plain = mp3lyrics::buildEnvelope(kLyrics).toLatin1();
        QByteArray flipped = plain;
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5);
        QByteArray bytes = readFile(damagedStream);
        const qsizetype at = bytes.indexOf(plain);
        ASSERT_GE(at, 0);
        bytes.replace(at, plain.size(), flipped);
        ASSERT_TRUE(writeFile(damagedStream, bytes));
    }
    session.loadTimeline(timelineOf({"a", "b"}, 100, 100));
    session.setBlock(1, 1);
    SessionResult r;
    for (const QString& broken : {notAStream, damagedStream}) {
        SCOPED_TRACE(broken.toStdString());
        prompts.errors.clear();
        r = session.openSong(broken);
        EXPECT_FALSE(r);
        EXPECT_TRUE(r.message().endsWith("\r" + broken)) << r.message().toStdString();
        EXPECT_EQ(prompts.errors, QStringList{r.message()});
        EXPECT_EQ(opened.count(), 0);
        EXPECT_EQ(session.state().blockBegin, 1);
        EXPECT_EQ(texts(), (QStringList{"a", "b"}));
        EXPECT_EQ(session.songPath(), previous);
    }

    // A container with a bad signature: the container reader's error.
    const QString bad = path("bad.pro+");
    ASSERT_TRUE(writeFile(bad, QByteArray("\xDC\xAC\x00\x01\x00", 5)));
    prompts.errors.clear();
    r = session.openSong(bad);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message(), QStringLiteral("Файл не имеет требуемой сигнатуры!\r") + bad);
    EXPECT_EQ(prompts.errors, QStringList{r.message()});
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(session.songPath(), previous);

    // A container whose song text does not decompress: it opens and plays,
    // and the author is told why its lyrics were not loaded.
    const QByteArray minus = fixtures::mpegFrames(100);
    const QByteArray junk("\x78\x9c garbage", 10);
    std::vector<TEProSaveData> blocks = {
        {tb_TextSong, reinterpret_cast<const uint8_t*>(junk.constData()), uint32_t(junk.size())},
        {tb_Minus, reinterpret_cast<const uint8_t*>(minus.constData()), uint32_t(minus.size())}};
    const QString damaged = path("damaged.pro+");
    TEProFile::saveEproFile(damaged, blocks, QString());
    prompts.errors.clear();
    r = session.openSong(damaged);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message().endsWith(damaged)) << r.message().toStdString();
    EXPECT_EQ(prompts.errors, QStringList{r.message()});
    EXPECT_EQ(session.songPath(), damaged);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(engine.hasSong());
}

// ---------------------------------------------------------------- drops

TEST_F(Session, DropRules) {
    const QString lower = song("Лower.mp3");
    const QString upper = song("Upper.MP3");
    ASSERT_TRUE(writeFile(path("notes.txt"), "x"));
    struct Case {
        QStringList files;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{}, QString()},
        {{path("Лower.elyr")}, lower},
        {{path("Upper.ELYR")}, upper},
        {{path("None.elyr")}, path("None.MP3")},
        {{path("song.wav"), path("other.mp3")}, path("song.wav")},
        {{path("notes.txt"), lower}, QString()},
        {{path("c.PRO+")}, path("c.PRO+")},
        {{path("noext")}, QString()},
        // Long names are taken whole.
        {{path(QString(300, 'd') + ".mp3")}, path(QString(300, 'd') + ".mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(", ").toStdString());
        EXPECT_EQ(EditorSession::dropTarget(c.files), c.expected);
    }
}

TEST_F(Session, DroppedElyrOpensTheMp3AndItsLyrics) {
    const QString songFile = song("Drop.mp3");
    ASSERT_TRUE(writeFile(path("Drop.elyr"), timed("10=/бок\r\n").toUtf8()));
    ASSERT_TRUE(session.dropFiles({path("Drop.elyr")}));
    EXPECT_EQ(session.songPath(), songFile);
    EXPECT_EQ(texts(), QStringList{"/бок"});
    // Lyrics inside the MP3 win over the dropped file.
    storeInside(songFile, timed("10=/внутри\r\n"));
    ASSERT_TRUE(session.dropFiles({path("Drop.elyr")}));
    EXPECT_EQ(texts(), QStringList{"/внутри"});
}

// A FIFO or a folder named like a song is refused at once, never waited on.
TEST_F(Session, SpecialFilesNamedLikeSongsOpenNothing) {
    const QString previous = openPrevious();
    for (const char* name : {"pipe.mp3", "pipe.pro+", "pipe.elyr"}) {
        SCOPED_TRACE(name);
        const QString p = path(QString::fromLatin1(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
        // Would block for ever in open() if the FIFO were opened for reading.
        session.openSong(p);
        EXPECT_EQ(session.songPath(), previous);
        ASSERT_FALSE(prompts.errors.isEmpty());
        EXPECT_EQ(prompts.errors.last(), "Это не обычный файл: " + p);
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mp3"));
    session.openSong(path("folder.mp3"));
    EXPECT_EQ(session.songPath(), previous);
    EXPECT_EQ(prompts.errors.last(), "Это не обычный файл: " + path("folder.mp3"));
}

// A crafted envelope that inflates far beyond any lyric is refused with a
// message, the previous timeline stays. (More syllables than a timeline may
// hold: TheSyllableLimitHoldsAtEveryDoor.)
TEST_F(Session, AnEnvelopeInflatingBeyondAnyLyricIsRefused) {
    session.loadTimeline(timelineOf({"/before"}, 1));
    // 22 MB of text: a million lines of one syllable.
    QString huge = timed(QString());
    huge.reserve(22 << 20);
    while (huge.size() < (22 << 20)) huge += QStringLiteral("1=x\r\n");
    const QString bomb = song("bomb.mp3");
    {
        lyrics3::TID3v1Tag tag;
        tag.SetLyrics(mp3lyrics::buildEnvelope(huge));
        ASSERT_LE(tag.GetLyrics().size(), mp3lyrics::kMaxLyricsField);
        ASSERT_TRUE(tag.SaveToFile(bomb));
    }
    const SessionResult r = session.openSong(bomb);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message().startsWith(QStringLiteral("Лирика внутри файла больше"))) << r.message().toStdString();
    EXPECT_EQ(texts(), QStringList{"/before"});
}

// ---------------------------------------------------------------- plus, marks, player

TEST_F(Session, ClearingAnAudiblePlusLeavesPlaybackStopped) {
    const QString songFile = song("p.mp3");
    const QString plus = song("p vocal.mp3", {}, 150);
    ASSERT_TRUE(session.openSong(songFile));
    EXPECT_TRUE(session.addPlus(path("missing.mp3"))) << "as a cancelled dialog: nothing";
    EXPECT_EQ(engine.plusChannel, 0u);
    ASSERT_TRUE(session.addPlus(plus));
    EXPECT_NE(engine.plusChannel, 0u);
    EXPECT_EQ(session.plusBytes(), readFile(plus));
    engine.SwitchPlus();
    ASSERT_TRUE(engine.plusActive);
    ASSERT_FALSE(engine.IsSongPaused());
    session.clearPlus();
    EXPECT_EQ(engine.plusChannel, 0u);
    EXPECT_EQ(engine.plusData().size(), 0);
    EXPECT_TRUE(session.plusBytes().isEmpty());
    EXPECT_FALSE(engine.plusActive);
    EXPECT_TRUE(engine.IsSongPaused());
    engine.PlaySong();
    EXPECT_FALSE(engine.IsSongPaused());
    // With the minus audible, clearing the plus does not stop anything.
    ASSERT_TRUE(session.addPlus(plus));
    session.clearPlus();
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_EQ(session.dialogFolder(), dir.path());
}

TEST_F(Session, BackVocalMarkTogglesBothFiles) {
    const QString songFile = song("Песня.mp3");
    ASSERT_TRUE(session.openSong(songFile));
    ASSERT_TRUE(writeFile(path("Песня.elyr"), "x"));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), path("Песня·.mp3"));
    EXPECT_TRUE(QFile::exists(path("Песня·.mp3")));
    EXPECT_TRUE(QFile::exists(path("Песня·.elyr")));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), songFile);
    EXPECT_TRUE(QFile::exists(songFile));
    EXPECT_TRUE(QFile::exists(path("Песня.elyr")));

    // Without the .elyr only the song is renamed; a taken name is not replaced.
    ASSERT_TRUE(QFile::remove(path("Песня.elyr")));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), path("Песня·.mp3"));
    ASSERT_TRUE(writeFile(songFile, "other"));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), path("Песня·.mp3"));
    EXPECT_EQ(readFile(songFile), "other");
    EXPECT_FALSE(songflow::toggleBackVocalMark(path("missing.mp3")));
    QString renamed;
    ASSERT_TRUE(writeFile(path("a·b·.mp3"), "y"));
    ASSERT_TRUE(songflow::toggleBackVocalMark(path("a·b·.mp3"), &renamed));
    EXPECT_EQ(renamed, path("ab·.mp3"));
}

// ---------------------------------------------------------------- container save

TEST_F(Session, ContainerSaveOrderPictureTextMinusPlus) {
    const QString songFile = song("Save.mp3");
    const QString plus = song("Save vocal.mp3", {}, 120);
    const QString jpg = path("cover.jpg");
    ASSERT_TRUE(writeFile(jpg, QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15)));
    ASSERT_TRUE(session.openSong(songFile));
    ASSERT_TRUE(session.addPlus(plus));
    session.loadTimeline(timelineOf({"/Мы ", "по", "ют ", "пес", "ню! "}));

    prompts.files << jpg;
    ASSERT_TRUE(session.saveContainer(true));
    EXPECT_EQ(prompts.fileDialogs, QStringList{"Выберите файл|" + dir.path() + "|Картинки JPEG (*.jpg)"});
    TEProFile c;
    c.loadEproFile(path("Save.pro+"));
    std::vector<int> types;
    for (const TEProBlock& b : c.EProHeader().arrBlock) types.push_back(int(b.TipBlock));
    EXPECT_EQ(types, (std::vector<int>{5, 3, 0, 1}));
    EXPECT_EQ(c.GetBlockData(tb_Image).toByteArray(), readFile(jpg));
    EXPECT_EQ(c.GetBlockData(tb_Minus).toByteArray(), readFile(songFile));
    EXPECT_EQ(c.GetBlockData(tb_Plus).toByteArray(), readFile(plus));
    EXPECT_EQ(TEProFile::GetTextForFind(path("Save.pro+")), "ПОЮТ ПЕСНЮ");
    EXPECT_EQ(session.timeline()[0].lyric, "Мы ");
    EXPECT_FALSE(session.modified());

    // After the plus is cleared it is not saved; without lyrics there is no
    // text block and no trailer.
    session.clearPlus();
    session.loadTimeline(LyricTimeline());
    ASSERT_TRUE(session.saveContainer(false));
    const QByteArray saved = readFile(path("Save.pro+"));
    EXPECT_TRUE(saved.endsWith(readFile(songFile)));
    c.loadEproFile(path("Save.pro+"));
    EXPECT_EQ(c.EProHeader().NumbBlock, 1);
}

TEST_F(Session, ContainerSaveDoesNothingWithoutSongOrPicture) {
    EXPECT_TRUE(session.saveContainer(false));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    const QString songFile = song("s.mp3");
    ASSERT_TRUE(session.openSong(songFile));
    EXPECT_TRUE(session.saveContainer(true));  // the picture dialog cancelled
    prompts.files << path("none.jpg");
    EXPECT_TRUE(session.saveContainer(true));  // a picture that does not exist
    EXPECT_FALSE(QFile::exists(path("s.pro+")));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(Session, ContainerSavedOverItselfStillOpens) {
    const QByteArray minus = fixtures::mpegFrames(100, 9);
    const QString container = path("self.pro+");
    saveSongContainer(container, timelineOf({"/Раз"}), minus, {}, {}, false, QString());
    ASSERT_TRUE(session.openSong(container));
    LyricTimeline more = session.timeline();
    more.appendLyric("/Два", 900, 900);
    session.replaceTimeline(more, QStringLiteral("правка"));
    ASSERT_TRUE(session.saveContainer(false));
    TEProFile c;
    c.loadEproFile(container);
    EXPECT_EQ(c.GetBlockData(tb_Minus).toByteArray(), minus);
    ASSERT_TRUE(session.openSong(container));
    EXPECT_EQ(texts(), (QStringList{"Раз", "/Два"}));
}

// ---------------------------------------------------------------- lyrics inside the song

TEST_F(Session, LyricCommandsOnTheSongFile) {
    QSignalSpy written(&session, &EditorSession::lyricsWritten);
    // No song open: nothing is written, the timeline stays as it is.
    session.loadTimeline(timelineOf({"/Ля", "/ля"}, 100, 200));
    EXPECT_TRUE(session.saveLyricsToSong());
    EXPECT_EQ(texts(), (QStringList{"/Ля", "/ля"}));
    EXPECT_EQ(written.count(), 0);

    // Empty timeline: F5 writes nothing and does not beep.
    const QString songFile = song("F5.mp3");
    const QByteArray audio = readFile(songFile);
    ASSERT_TRUE(session.openSong(songFile));
    session.loadTimeline(LyricTimeline());
    EXPECT_TRUE(session.saveLyricsToSong());
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(readFile(songFile), audio);

    // The first syllable's line mark is taken off as a step of its own.
    session.loadTimeline(timelineOf({"/Ля", "/ля"}, 100, 200));
    options.saveFont = true;
    options.lyricFontName = "Comic Sans MS";
    const SessionResult r = session.saveLyricsToSong();
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(texts(), (QStringList{"Ля", "/ля"}));
    EXPECT_EQ(session.history().undoLabel(), "сохранение лирики");
    EXPECT_FALSE(session.modified());
    const QString stored = mp3lyrics::readMp3Lyrics(songFile);
    EXPECT_EQ(stored, buildLyricText(session.timeline(), true, "Comic Sans MS"));
    EXPECT_TRUE(stored.contains("font=Comic|Sans|MS"));

    // F8: a block without LYR stays; the timeline is empty, and saved.
    EXPECT_TRUE(session.clearLyricsInSong());
    EXPECT_EQ(session.timeline().countLyric(), 0);
    EXPECT_FALSE(session.modified());
    const lyrics3::TagTail t = lyrics3::locateTail(readFile(songFile));
    EXPECT_TRUE(t.hasLyrics3);
    for (const lyrics3::Field& f : t.fields) EXPECT_NE(f.id, "LYR");
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(songFile), QString());

    // Removal: back to the audio bytes.
    EXPECT_TRUE(session.deleteLyricsInSong());
    EXPECT_EQ(readFile(songFile), audio);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
}

TEST_F(Session, LyricCommandFailuresAreReported) {
    const QString songFile = song("ro.mp3");
    const QByteArray audio = readFile(songFile);
    ASSERT_TRUE(session.openSong(songFile));
    QSignalSpy written(&session, &EditorSession::lyricsWritten);
    // A folder where the song was cannot be rewritten: the write fails and says so.
    ASSERT_TRUE(QFile::remove(songFile));
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro.mp3"));
    session.replaceTimeline(timelineOf({"x"}, 1), QStringLiteral("правка"));
    SessionResult r = session.saveLyricsToSong();
    EXPECT_FALSE(r);
    EXPECT_EQ(written.count(), 0);
    EXPECT_TRUE(r.message().contains(songFile)) << r.message().toStdString();
    EXPECT_TRUE(session.modified()) << "the work is not saved";
    r = session.deleteLyricsInSong();
    EXPECT_FALSE(r);
    EXPECT_EQ(prompts.errors.size(), 2);

    // Too long: the message and its length; the file unchanged; F5 beeps.
    ASSERT_TRUE(QDir(dir.path()).rmdir("ro.mp3"));
    ASSERT_TRUE(writeFile(songFile, audio));
    LyricTimeline tl;
    quint32 x = 1;
    for (int i = 0; i < 3000; ++i) {
        QString s;
        for (int k = 0; k < 20; ++k) {
            x = x * 1103515245u + 12345u;
            s += QChar(char16_t(0x0410 + (x >> 16) % 64));
        }
        tl.appendLyric(s, quint32(i * 10), quint32(i * 10));
    }
    session.loadTimeline(tl);
    // The song file was written anew since it was opened: F5 asks first.
    prompts.answers = {SessionPrompts::Answer::Yes};
    r = session.saveLyricsToSong();
    EXPECT_EQ(prompts.questions.size(), 1);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message().startsWith("Длинная лирика!\r"));
    EXPECT_GT(r.message().mid(16).toInt(), mp3lyrics::kMaxLyricsField);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(readFile(songFile), audio);
}

// F5 on a song container stores the lyrics where a container keeps them: the
// container is written anew with the new song text and search words, every
// other block unchanged; an appended tag of older versions is dropped.
TEST_F(Session, F5OnAContainerRewritesItsSongText) {
    const QByteArray minus = fixtures::mpegFrames(100, 1);
    const QByteArray plus = fixtures::mpegFrames(80, 2);
    const QByteArray image("\xFF\xD8\xFF\xE0 picture", 12);
    const LyricTimeline tl = timelineOf({"/Старый ", "текст"}, 100, 300);
    struct Case {
        const char* name;
        bool withText;     // the container has a song text before F5
        bool appendedTag;  // an older version appended a Lyrics3 tag to it
    } cases[] = {{"container with a song text", true, false},
                 {"container without a song text", false, false},
                 {"container carrying an appended tag", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString container = path("song.pro+");
        LyricTimeline old = c.withText ? tl : LyricTimeline();
        saveSongContainer(container, old, minus, plus, image, false, QString());
        if (c.appendedTag) {
            lyrics3::TID3v1Tag tag;
            tag.SetLyrics(mp3lyrics::buildEnvelope(timed("5=/из тега\r\n")));
            QFile f(container);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(tag.renderTail());
        }
        ASSERT_TRUE(session.openSong(container));
        session.loadTimeline(timelineOf({"/Новые ", "слова"}, 1000, 500));
        const SessionResult r = session.saveLyricsToSong();
        ASSERT_TRUE(r) << r.message().toStdString();

        const QByteArray after = readFile(container);
        EXPECT_FALSE(after.contains("LYRICSBEGIN")) << "no tag appended, an old one dropped";
        TEProFile f;
        f.loadEproFile(container);
        std::vector<int> types;
        for (const TEProBlock& b : f.EProHeader().arrBlock) types.push_back(int(b.TipBlock));
        EXPECT_EQ(types, (std::vector<int>{tb_Image, tb_TextSong, tb_Minus, tb_Plus}));
        EXPECT_EQ(f.GetBlockData(tb_Minus).toByteArray(), minus);
        EXPECT_EQ(f.GetBlockData(tb_Plus).toByteArray(), plus);
        EXPECT_EQ(f.GetBlockData(tb_Image).toByteArray(), image);
        EXPECT_TRUE(f.trailerLength().has_value()) << "the search words end the file";
        EXPECT_EQ(TEProFile::GetTextForFind(container), QStringLiteral("НОВЫЕ СЛОВА"));

        // Reopened: the new lyrics.
        session.loadTimeline(LyricTimeline());
        ASSERT_TRUE(session.openSong(container));
        EXPECT_EQ(texts(), (QStringList{"Новые ", "слова"}));
    }
}

TEST_F(Session, F5OnAContainerThatCannotBeWrittenLeavesItIntact) {
    const QString container = path("kept.pro+");
    saveSongContainer(container, timelineOf({"/Раз"}), fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_TRUE(session.openSong(container));
    const QByteArray before = readFile(container);
    LyricTimeline more = session.timeline();
    for (int i = 0; i < 2000; ++i) more.appendLyric(QStringLiteral("слог%1 ").arg(i), 1000 + i * 10, 1000 + i * 10);
    session.replaceTimeline(more, QStringLiteral("правка"));

    // A file size limit just above the container's size stands for a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    const SessionResult r = session.saveLyricsToSong();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message().contains(container)) << r.message().toStdString();
    EXPECT_TRUE(r.message().contains(fileio::systemReason(EFBIG))) << r.message().toStdString();
    EXPECT_TRUE(session.modified());
    EXPECT_EQ(readFile(container), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pro+"});
}

// A container that cannot be used is reported; the song that was open plays
// on, and "Старт" after "Стоп" reads that song again from its file.
TEST_F(Session, ContainerFaultsAreReportedAndKeepTheOpenSong) {
    const QString first = song("first.mp3");
    const QByteArray plus = fixtures::mpegFrames(50);
    const QString noMinus = path("nominus.pro+");
    const TEProSaveData block{tb_Plus, reinterpret_cast<const uint8_t*>(plus.constData()), uint32_t(plus.size())};
    ASSERT_TRUE(TEProFile::saveEproFile(noMinus, {block}, QString()));
    const QString bad = path("bad.pro+");
    ASSERT_TRUE(writeFile(bad, QByteArray("not a container")));
    ASSERT_TRUE(session.openSong(first));
    for (const QString& songFile : {noMinus, bad}) {
        SCOPED_TRACE(songFile.toStdString());
        const SessionResult r = session.openSong(songFile);
        EXPECT_FALSE(r);
        if (songFile == noMinus)
            EXPECT_EQ(r.message(), QStringLiteral("Не найден минус в файле!\r") + noMinus);
        else
            EXPECT_TRUE(r.message().contains(bad)) << r.message().toStdString();
        EXPECT_TRUE(engine.hasSong());
        EXPECT_EQ(session.songPath(), first);
    }
    session.stop();
    EXPECT_FALSE(engine.hasSong());
    const SessionResult again = session.play();
    EXPECT_TRUE(again) << again.message().toStdString();
    EXPECT_TRUE(engine.hasSong());
    EXPECT_EQ(engine.GetSongPosition(), 0);
}
