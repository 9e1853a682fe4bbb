// The editing session headless: generated songs, the real playback engine on a
// manually clocked output, a plain text pane and scripted answers.
#include "editorsession.h"
#include "wavbytes.h"
#include "eprofile.h"
#include "lyricexchange.h"
#include "lyricfile.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "scriptedprompts.h"
#include "songfixtures.h"
#include "tapsync.h"
#include "textlines.h"
#include "timelinehistory.h"
#include "transportcontroller.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

namespace {

const QString kLyrics = QStringLiteral("quindo.test ver=02 crc=00000000 \r\n1000=/Ой \r\n1500:1700=лю\r\n2600=/ли \r\n");

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto o = std::make_unique<ManualClockOutput>(0, 256);
        output = o.get();
        engine.PlayerInit(std::move(o));
        session.recoveryFilePath = dir.filePath("recovery.qlyr");
        session.setZoomPercent(100);
    }
    QString song(const QString& name, const QString& lyrics = QString(), int frames = 200) {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeFile(p, fixtures::mpegFrames(frames)));
        if (!lyrics.isEmpty()) { EXPECT_EQ(mp3lyrics::writeMp3Lyrics(p, lyrics).status, mp3lyrics::WriteResult::Written); }
        return p;
    }
    QString container(const QString& name, const QString& lyrics) {
        const QString p = dir.filePath(name);
        LyricTimeline tl;
        EXPECT_TRUE(loadLyricText(tl, QString(), lyrics));
        saveSongContainer(p, tl, fixtures::mpegFrames(150), {}, {}, false, QString());
        return p;
    }
    QStringList texts() const {
        QStringList out;
        for (const TMyLyric& l : session.timeline().arrLyric) out << l.lyric;
        return out;
    }

    QTemporaryDir dir;
    ManualClockOutput* output = nullptr;
    PlaybackEngine engine;
    StringListLines pane;
    ScriptedPrompts prompts;
    EditorSession session{engine, pane, prompts};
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
    // Loading the lyrics is itself a step: undo gives the empty timeline back.
    EXPECT_TRUE(session.history().canUndo());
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
    } cases[] = {{"пустая.mp3", QByteArray(), true},
                 {"шум.mp3", noise, true},
                 {"гул.wav", noise, true},
                 {"канал.mp3", QByteArray(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = dir.filePath(QString::fromUtf8(c.name));
        if (c.write) { ASSERT_TRUE(fixtures::writeFile(p, c.bytes)); }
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

// "Старт" after "Стоп" reads the song again; a container that became
// unreadable meanwhile is reported and the session goes on (F2 the same).
TEST_F(Session, StartAfterStopOnAnUnreadableContainerReportsTheError) {
    const QString p = container("Песня.pro+", kLyrics);
    ASSERT_TRUE(session.openSong(p));
    ASSERT_EQ(texts().size(), 3);
    const QByteArray good = fixtures::readFile(p);

    struct Case {
        const char* what;
        QByteArray bytes;  // what the file holds when play is asked for
        const char* message;
    } cases[] = {{"damaged", QByteArray("not a container at all"), "Файл не имеет требуемой сигнатуры!"},
                 {"removed", QByteArray(), "Файл не найден!"}};
    for (const auto& command : {"Старт", "F2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.what);
            session.stop();
            EXPECT_FALSE(session.pauseMarked());
            EXPECT_EQ(engine.minusChannel, 0u);
            QFile::remove(p);
            if (!c.bytes.isEmpty()) { ASSERT_TRUE(fixtures::writeFile(p, c.bytes)); }
            prompts.errors.clear();
            SessionResult r;
            if (std::string(command) == "Старт") {
                r = session.play();
            } else {
                session.togglePause();  // nothing loaded: only the mark
                EXPECT_TRUE(session.pauseMarked());
                r = session.togglePause();
                EXPECT_FALSE(session.pauseMarked());
            }
            EXPECT_FALSE(r);
            ASSERT_EQ(prompts.errors.size(), 1);
            EXPECT_EQ(prompts.errors[0], QString::fromUtf8(c.message) + "\r" + p);
            EXPECT_EQ(session.songPath(), p);
            EXPECT_EQ(texts().size(), 3);
            // The container back in place: the next start loads it again.
            ASSERT_TRUE(fixtures::writeFile(p, good));
            prompts.errors.clear();
            EXPECT_TRUE(session.play());
            EXPECT_TRUE(prompts.errors.isEmpty());
            EXPECT_NE(engine.minusChannel, 0u);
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
    TransportController transport(engine);  // the pause button's owner
    bool markSignal = false;
    QObject::connect(&session, &EditorSession::playStateChanged, [&](bool v) { markSignal = v; });
    struct Step {
        const char* what;
        bool paused;  // engine state afterwards
        bool mark;    // check mark afterwards
    };
    const Step steps[] = {
        {"start", false, false}, {"F2", true, true},   {"F2", false, false}, {"button", true, false},
        {"button", false, false}, {"F2", true, true},  {"stop", true, false},
        // After "Стоп" start reads the song again, paused at 0.
        {"start", true, false},  {"F2", false, true},
        // The mark on while playing: F2 plays (no change) and clears the mark.
        {"F2", false, false},    {"F2", true, true},   {"open", false, false},
    };
    for (const Step& s : steps) {
        const std::string w = s.what;
        if (w == "start")
            session.play();
        else if (w == "F2")
            session.togglePause();
        else if (w == "button")
            transport.SpeedButton1Click();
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

// "Старт" plays from the beginning; after "Стоп" it reads the song again, and
// a song still loaded is never read again.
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
    ASSERT_TRUE(session.play());
    EXPECT_NE(engine.minusChannel, 0u) << "with nothing loaded, start reads the song again";
    EXPECT_TRUE(engine.IsSongPaused());
    output->advanceMs(300);
    EXPECT_EQ(engine.GetSongPosition(), 0);
    // The file gone: a loaded song plays on without being read again.
    ASSERT_TRUE(QFile::remove(p));
    session.togglePause();
    ASSERT_TRUE(session.togglePause());
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_TRUE(session.play());
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
}

TEST_F(Session, ALyricsEnvelopeThatDoesNotOpenIsReportedAndNothingChanges) {
    const QString good = song("Хорошая.mp3", kLyrics);
    ASSERT_TRUE(session.openSong(good));
    const LyricTimeline before = session.timeline();
    // A stored envelope whose compressed text is damaged.
    const QString bad = song("Плохая.mp3");
    QString envelope = mp3lyrics::buildEnvelope(kLyrics);
    envelope[envelope.size() / 2] = QChar(envelope[envelope.size() / 2].unicode() ^ 0x5);
    ASSERT_EQ(mp3lyrics::writeMp3Lyrics(bad, kLyrics).status, mp3lyrics::WriteResult::Written);
    QByteArray bytes = fixtures::readFile(bad);
    const QByteArray plain = mp3lyrics::buildEnvelope(kLyrics).toLatin1();
    const qsizetype at = bytes.indexOf(plain);
    ASSERT_GE(at, 0);
    bytes.replace(at, plain.size(), envelope.toLatin1());
    ASSERT_TRUE(fixtures::writeFile(bad, bytes));

    const SessionResult r = session.openSong(bad);
    EXPECT_FALSE(r);
    EXPECT_EQ(prompts.errors, QStringList{r.message()});
    EXPECT_EQ(session.songPath(), good);
    EXPECT_TRUE(session.timeline() == before);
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
        while (session.history().canUndo() && session.history().undoLabel() != "загрузка лирики") session.undo();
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
        EXPECT_EQ(prompts.questions, QStringList{"Сохранить лирику в файл песни?"});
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
    ASSERT_TRUE(fixtures::writeFile(vtt, "WEBVTT\n\n00:01.000 --> 00:03.000\nПри<00:01.400>вет <00:02.000>мир\n\n"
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
}

// A 16-bit stereo PCM WAV of a quiet 440 Hz tone.
static QByteArray pcmWav(int frames) {
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(3000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        for (int ch = 0; ch < 2; ++ch) data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    QByteArray wav = pcm16WavHeader(quint32(data.size()), 44100, 2) + data;
    return wav;
}

// Songs whose extensions are in capitals open as any other: the audio beside
// the chosen file, and the companion "+" file, are found in the letter case
// they have on disk.
TEST_F(Session, SongFilesAreFoundWhateverTheLetterCaseOfTheirExtension) {
    struct Case {
        const char* name;
        QStringList mp3s;   // MPEG files written
        QStringList wavs;   // WAV files written
        QString chosen;     // what the author opens
        QString expected;   // the song that opens
        bool plus;          // a companion "+" file is loaded
    };
    const Case cases[] = {
        {"upper-case MP3 only", {"Upper.MP3"}, {}, "Upper.MP3", "Upper.MP3", false},
        {"upper-case WAV only", {}, {"Wave.WAV"}, "Wave.WAV", "Wave.WAV", false},
        {"WAV chosen, upper-case MP3 beside it", {"Pair.MP3"}, {"Pair.wav"}, "Pair.wav", "Pair.MP3", false},
        {"both cases present: the one chosen", {"Both.mp3", "Both.MP3"}, {}, "Both.MP3", "Both.MP3", false},
        {"companion plus in capitals", {"Duet.mp3", "Duet+.MP3"}, {}, "Duet.mp3", "Duet.mp3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        ASSERT_TRUE(here.isValid());
        for (const QString& m : c.mp3s) ASSERT_TRUE(fixtures::writeFile(here.filePath(m), fixtures::mpegFrames(120)));
        for (const QString& w : c.wavs)
            ASSERT_TRUE(fixtures::writeFile(here.filePath(w), pcmWav(44100)));
        prompts.errors.clear();
        ASSERT_TRUE(session.openSong(here.filePath(c.chosen))) << prompts.errors.join("\n").toStdString();
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
        EXPECT_EQ(session.songPath(), here.filePath(c.expected));
        EXPECT_EQ(session.minusBytes(), fixtures::readFile(here.filePath(c.expected)));
        EXPECT_EQ(!session.plusBytes().isEmpty(), c.plus);
        EXPECT_TRUE(engine.IsSongActive());
    }
}

namespace {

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

// One limit of syllables at every way onto the timeline and into a file: a
// source over it is refused with the one message and nothing changes or is
// written; a full timeline takes no more taps, copies or added syllables.
TEST_F(Session, TheSyllableLimitHoldsAtEveryDoor) {
    const int max = LyricTimeline::kMaxSyllables;
    const QString limit = LyricLimitError().message();
    const QString overFile = dir.filePath("over.lrc");
    ASSERT_TRUE(fixtures::writeFile(overFile, lrcOfLines(max + 1)));
    LyricTimeline full;
    for (int i = 0; i < max; ++i) full.appendLyric(QStringLiteral("ла"), uint32_t(i) * 10, uint32_t(i) * 10);
    EXPECT_THROW(full.appendLyric(QStringLiteral("ла"), 0, 0), LyricLimitError);
    LyricTimeline over = full;
    over.arrLyric.push_back(TMyLyric{QStringLiteral("ла"), 2000000, 2000000, 0});  // behind the model's back

    ASSERT_TRUE(session.openSong(song("Песня.mp3", kLyrics)));
    const QStringList opened = texts();
    struct Door {
        const char* name;
        std::function<void()> enter;
        QString error;
    };
    const std::vector<Door> doors = {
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
    EXPECT_THROW(saveSongContainer(container, over, fixtures::mpegFrames(20), {}, {}, false, QString()),
                 LyricLimitError);
    EXPECT_FALSE(QFile::exists(container));
    QString error;
    const QString exported = dir.filePath("out.srt");
    EXPECT_FALSE(lyricexchange::exportLyricFile(over, exported, lyricformats::LyricFormat::Srt, {}, {}, &error));
    EXPECT_EQ(error, limit + "\r" + exported);
    EXPECT_FALSE(QFile::exists(exported));
}
