// The song commands of the editing session on generated songs, with the real
// playback engine on a manually clocked output, a plain text pane and scripted
// answers: opening (menu and drop), the plus, the back-vocal mark, container
// saves and the lyrics stored inside the song.
#include "editorsession.h"
#include "editorstate.h"
#include "eprofile.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "scriptedprompts.h"
#include "songfixtures.h"
#include "songflow.h"
#include "textlines.h"
#include "timelinehistory.h"
#include "wavbytes.h"
#include "zlibio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>

using fixtures::readFile;
using fixtures::writeFile;

namespace {

// 16-bit stereo PCM WAV of silence.
QByteArray wavFile(int frames) { return pcm16WavHeader(uint32_t(frames) * 4, 44100, 2) + QByteArray(frames * 4, '\0'); }

// Puts a header line in front of "time=text" lines. The readers accept this header, so every test
// can state its lyrics as plain timed lines.
QString timed(const QString& body) { return "quindo.test ver=02 crc=00000000 \r\n" + body; }

// Syllables start at first and each one starts step later, and each ends where it starts. For
// example {"a", "b", "c"} with 100 and 100 gives 100, 200 and 300. The default step of 0 puts all
// syllables at the same time.
LyricTimeline timelineOf(std::initializer_list<const char*> texts, uint32_t first = 100, uint32_t step = 0) {
    LyricTimeline t;
    uint32_t at = first;
    for (const char* s : texts) {
        t.appendLyric(QString::fromUtf8(s), at, at);
        at += step;
    }
    return t;
}

// The engine, the text pane and the prompts are declared before session, so they are built before
// the session takes them and destroyed after it.
class SongFlow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    StringListLines m;
    PlaybackEngine engine;
    ScriptedPrompts prompts;
    EditorSession session{engine, m, prompts};
    EditorSession::Options options;

    void SetUp() override {
        // The real engine on a manually clocked output, so playback state is tested without a real
        // audio device.
        engine.PlayerInit(std::make_unique<ManualClockOutput>(0, 256));
        // The recovery file lives in the temporary folder and goes away with it.
        session.recoveryFilePath = dir.filePath("recovery.qlyr");
        // The session asks this lambda for options on each use, so a test can change options
        // before a call (saveFont, for example) and the session sees the change.
        session.options = [this] { return options; };
        // 100 percent is 10 ms a pixel. The timeline height expected after an opening is derived
        // from this.
        session.setZoomPercent(100);  // 10 ms a pixel
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void. A failed write is recorded, and the path is still returned.
    QString mp3(const QString& name, int frames = 200) {
        const QString p = path(name);
        EXPECT_TRUE(writeFile(p, fixtures::mpegFrames(frames)));
        return p;
    }
    // Requires the outcome Written, not just any non-failing outcome, so a test never goes on with
    // lyrics that were not stored.
    void storeInside(const QString& file, const QString& text) {
        ASSERT_EQ(mp3lyrics::writeMp3Lyrics(file, text).status, mp3lyrics::WriteResult::Written);
    }
    // The texts as the timeline stores them, with their "/" line marks. The text pane m shows
    // lines without them.
    QStringList lyricTexts() const {
        QStringList out;
        for (const TMyLyric& l : session.timeline().arrLyric) out << l.lyric;
        return out;
    }
    const EditorState& state() const { return session.state(); }
    // A song that is open, to see what a failed opening leaves.
    QString openPrevious() {
        const QString p = mp3("previous.mp3");
        EXPECT_TRUE(session.openSong(p));
        EXPECT_EQ(session.songPath(), p);
        return p;
    }
};

}  // namespace

// ---------------------------------------------------------------- opening

TEST_F(SongFlow, WavChosenBesideMp3OpensTheMp3WithTheWavsLyrics) {
    // A WAV and an MP3 share a base name and both hold lyrics inside. Choosing the WAV must play
    // the MP3 and load the WAV's own lyrics.
    const QString song = mp3("Песня.mp3");
    const QString wav = path("Песня.wav");
    ASSERT_TRUE(writeFile(wav, wavFile(44100)));
    storeInside(wav, timed("1000=/Из \r\n1500=вава\r\n"));
    storeInside(song, timed("1000=/Из \r\n1500=мп3\r\n"));
    // A five-syllable timeline with a block set beforehand, so the test can see that opening
    // resets the block and the drag index to -1.
    session.loadTimeline(timelineOf({"a", "b", "c", "d", "e"}, 100, 100));
    session.setBlock(3, 4);
    QSignalSpy opened(&session, &EditorSession::songOpened);
    QSignalSpy playState(&session, &EditorSession::playStateChanged);
    QSignalSpy changed(&session, &EditorSession::timelineChanged);

    const SessionResult r = session.openSong(wav);
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(session.songPath(), song);
    ASSERT_EQ(opened.count(), 1);
    // The signal carries the file the user chose (the WAV), while songPath holds the MP3 that is
    // played.
    EXPECT_EQ(opened.at(0).at(0).toString(), wav) << "the status bar names the chosen file";
    EXPECT_EQ(lyricTexts(), (QStringList{"/Из ", "вава"}));
    // The pane joins a line's syllables and drops the mark: "/Из " and "вава" show as "Из вава".
    EXPECT_EQ(m.lines(), QStringList{"Из вава"});
    EXPECT_EQ(state().blockBegin, -1);
    EXPECT_EQ(state().blockEnd, -1);
    EXPECT_EQ(state().dragIndex, -1);
    EXPECT_GT(engine.songLength, 5000);
    EXPECT_EQ(session.songLength(), engine.songLength);
    // With 10 ms a pixel, the height is the length over 10 plus 2000. For example, a length of
    // 6000 gives 600 + 2000 = 2600.
    EXPECT_EQ(state().timelineHeight, engine.songLength / 10 + 2000);
    EXPECT_FALSE(engine.IsSongPaused());
    ASSERT_FALSE(playState.isEmpty());
    EXPECT_FALSE(playState.last().at(0).toBool()) << "the pause mark goes";
    EXPECT_FALSE(changed.isEmpty()) << "the views hear of the new timeline";
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// The first song loads "/раз" from the lyric file beside it. The second song has lyrics nowhere,
// so opening it changes the song but leaves the timeline as it was.
TEST_F(SongFlow, SongWithoutLyricsAnywhereKeepsThePreviousTimeline) {
    const QString first = mp3("first.mp3");
    ASSERT_TRUE(writeFile(path("first.elyr"), timed("100=/раз\r\n").toUtf8()));
    ASSERT_TRUE(session.openSong(first));
    ASSERT_EQ(lyricTexts(), QStringList{"/раз"});
    const QString second = mp3("second.mp3");
    ASSERT_TRUE(session.openSong(second));
    EXPECT_EQ(session.songPath(), second);
    EXPECT_EQ(lyricTexts(), QStringList{"/раз"});
}

// A container's own song text wins over a lyric file with the same base name, which is never read.
// The first syllable comes back without its line mark.
TEST_F(SongFlow, ContainerGivesOnlyItsOwnSongText) {
    const QString container = path("song.pro+");
    saveSongContainer(container, timelineOf({"/Мы ", "поём"}, 1000, 500), fixtures::mpegFrames(100), {}, {}, false,
                      QString());
    ASSERT_TRUE(writeFile(path("song.elyr"), timed("5=/чужой\r\n").toUtf8()));

    const SessionResult r = session.openSong(container);
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(session.songPath(), container);
    EXPECT_TRUE(engine.hasSong());
    EXPECT_EQ(lyricTexts(), (QStringList{"Мы ", "поём"}));
}

// A container with no song text leaves the current timeline, and it still ignores the lyric file
// beside it.
TEST_F(SongFlow, ContainerWithoutSongTextLeavesTheTimeline) {
    session.loadTimeline(timelineOf({"/old"}, 1));
    const QString container = path("bare.pro+");
    saveSongContainer(container, LyricTimeline(), fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_TRUE(writeFile(path("bare.elyr"), timed("5=/чужой\r\n").toUtf8()));
    ASSERT_TRUE(session.openSong(container));
    EXPECT_EQ(lyricTexts(), QStringList{"/old"});
}

TEST_F(SongFlow, NothingToOpenChangesNothing) {
    const QString previous = openPrevious();
    session.loadTimeline(timelineOf({"a", "b", "c", "d"}, 100, 100));
    session.setBlock(2, 3);
    ASSERT_TRUE(writeFile(path("a.elyr"), timed("5=/x\r\n").toUtf8()));
    ASSERT_TRUE(writeFile(path("notes.txt"), "text"));
    QSignalSpy opened(&session, &EditorSession::songOpened);
    // A lyric file with no song beside it, a non-song file and a missing song all return success.
    // They open nothing, keep the block and the timeline, and show no error.
    for (const QString& chosen : {path("a.elyr"), path("notes.txt"), path("missing.mp3")}) {
        SCOPED_TRACE(chosen.toStdString());
        EXPECT_TRUE(session.openSong(chosen));
        EXPECT_EQ(opened.count(), 0);
        EXPECT_EQ(session.songPath(), previous);
        EXPECT_EQ(state().blockBegin, 2);
        EXPECT_EQ(lyricTexts(), (QStringList{"a", "b", "c", "d"}));
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
    }
}

TEST_F(SongFlow, ErrorsReachTheUserAndLeaveTheOpenSong) {
    const QString previous = openPrevious();
    QSignalSpy opened(&session, &EditorSession::songOpened);
    // A stored envelope that does not decompress: nothing changes at all.
    const QString broken = mp3("broken.mp3");
    lyrics3::TID3v1Tag tag;
    // An envelope whose payload is not a compressed stream, written into a tag so that reading the
    // lyrics fails before any audio is loaded.
    tag.SetLyrics(mp3lyrics::wideBase64("emz" + QString("not a stream"), mp3lyrics::Base64Direction::Encode));
    ASSERT_TRUE(tag.SaveToFile(broken));
    session.loadTimeline(timelineOf({"a", "b"}, 100, 100));
    session.setBlock(1, 1);
    SessionResult r = session.openSong(broken);
    EXPECT_FALSE(r);
    // The message ends with a carriage return and the file's path. The same text is shown to the
    // user once, through the prompts.
    EXPECT_TRUE(r.message().endsWith("\r" + broken)) << r.message().toStdString();
    EXPECT_EQ(prompts.errors, QStringList{r.message()});
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(state().blockBegin, 1);
    EXPECT_EQ(session.songPath(), previous);

    // A container with a bad signature: the container reader's error.
    const QString bad = path("bad.pro+");
    // Five bytes that the container reader refuses for their signature.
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
    // A text block that does not decompress, followed by a valid minus. The audio can open while
    // the lyrics cannot.
    std::vector<TEProSaveData> blocks = {
        {tb_TextSong, reinterpret_cast<const uint8_t*>(junk.constData()), uint32_t(junk.size())},
        {tb_Minus, reinterpret_cast<const uint8_t*>(minus.constData()), uint32_t(minus.size())}};
    const QString damaged = path("damaged.pro+");
    TEProFile::saveEproFile(damaged, blocks, QString());
    prompts.errors.clear();
    r = session.openSong(damaged);
    // The opening counts as failed because of the text, yet the song did change: the path moves to
    // the container, songOpened fires once and the engine holds audio.
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.message().endsWith(damaged)) << r.message().toStdString();
    EXPECT_EQ(prompts.errors, QStringList{r.message()});
    EXPECT_EQ(session.songPath(), damaged);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(engine.hasSong());
}

TEST_F(SongFlow, AudioThatDoesNotDecodeLeavesTheOpenSongPlaying) {
    const QString previous = openPrevious();
    // Lyrics inside an undecodable "MP3": the lyrics exist, the audio does not load.
    const QString junk = path("junk.mp3");
    // 5000 bytes that hold no MPEG frames, with real lyrics appended. The lyrics read, but the
    // audio does not load.
    ASSERT_TRUE(writeFile(junk, QByteArray(5000, 'j')));
    storeInside(junk, timed("1=/a\r\n"));
    const SessionResult r = session.openSong(junk);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message(), QStringLiteral("Файл не содержит звука!\r") + junk);
    EXPECT_EQ(session.songPath(), previous);
    EXPECT_TRUE(engine.hasSong()) << "the previous song plays on";
    // The engine still holds the previous song's bytes, read from its file.
    EXPECT_EQ(session.minusBytes(), readFile(previous));
}

// ---------------------------------------------------------------- drops

TEST_F(SongFlow, DropRules) {
    const QString lower = mp3("Лower.mp3");
    const QString upper = mp3("Upper.MP3");
    ASSERT_TRUE(writeFile(path("notes.txt"), "x"));
    struct Case {
        QStringList files;
        QString expected;
    };
    // The first file decides, so a song listed after a non-song is ignored. A dropped lyric file
    // gives the song of the same base name, found in any case. When no song exists, the target is
    // the base name with ".MP3". Containers are kept as named, and a name without an extension
    // gives nothing.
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

// A dropped lyric file opens the MP3 beside it. Once the MP3 holds lyrics itself, those are loaded
// instead of the dropped file's.
TEST_F(SongFlow, DroppedElyrOpensTheMp3AndItsLyrics) {
    const QString song = mp3("Drop.mp3");
    ASSERT_TRUE(writeFile(path("Drop.elyr"), timed("10=/бок\r\n").toUtf8()));
    ASSERT_TRUE(session.dropFiles({path("Drop.elyr")}));
    EXPECT_EQ(session.songPath(), song);
    EXPECT_EQ(lyricTexts(), QStringList{"/бок"});
    // Lyrics inside the MP3 win over the dropped file.
    storeInside(song, timed("10=/внутри\r\n"));
    ASSERT_TRUE(session.dropFiles({path("Drop.elyr")}));
    EXPECT_EQ(lyricTexts(), QStringList{"/внутри"});
}

// Songs and lyric files whose extensions are in capitals open on a system
// whose file names are case-sensitive.
TEST_F(SongFlow, ExtensionsInAnyLetterCaseAreFound) {
    struct Case {
        const char* name;
        QStringList mp3s;                 // audio files made (MPEG frames)
        QStringList wavs;                 // audio files made (WAV)
        QStringList lyricFiles;           // .elyr/.lrc files made, holding "/имя"
        QString chosen;                   // what the user opens (or drops)
        bool drop;
        QString audio;                    // the file handed to the engine
        bool withLyrics;
    };
    // Each case uses its own letter, so files made for one case never match another case's lookup
    // in the shared folder.
    const std::vector<Case> cases = {
        {"upper-case mp3 only", {"A.MP3"}, {}, {}, "A.MP3", false, "A.MP3", false},
        {"mixed-case mp3", {"B.Mp3"}, {}, {}, "B.Mp3", false, "B.Mp3", false},
        {"both cases present: the one named", {"C.mp3", "C.MP3"}, {}, {}, "C.MP3", false, "C.MP3", false},
        {"upper-case wav only", {}, {"D.WAV"}, {}, "D.WAV", false, "D.WAV", false},
        {"wav with an upper-case mp3 beside it", {"E.MP3"}, {"E.WAV"}, {}, "E.WAV", false, "E.MP3", false},
        {"upper-case lyric file beside the song", {"F.MP3"}, {}, {"F.ELYR"}, "F.MP3", false, "F.MP3", true},
        {"upper-case lrc beside the song", {"G.mp3"}, {}, {"G.LRC"}, "G.mp3", false, "G.mp3", true},
        {"dropped lyric file beside an upper-case mp3", {"H.MP3"}, {}, {"H.elyr"}, "H.elyr", true, "H.MP3", true},
        {"dropped lyric file beside a mixed-case mp3", {"I.mP3"}, {}, {"I.ELYR"}, "I.ELYR", true, "I.mP3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : c.mp3s) mp3(f);
        for (const QString& f : c.wavs) ASSERT_TRUE(writeFile(path(f), wavFile(44100)));
        for (const QString& f : c.lyricFiles) {
            // Only the names ending in "LRC" get LRC syntax. The others get a timed text. Both
            // hold "/имя", so withLyrics checks that a lyric file was found.
            const QByteArray bytes = f.endsWith("LRC") ? QByteArray("[00:01.00]/имя\n")
                                                       : timed("1000=/имя\r\n").toUtf8();
            ASSERT_TRUE(writeFile(path(f), bytes));
        }
        // Cleared before each case, so lyrics left by an earlier case cannot make withLyrics true.
        session.loadTimeline(LyricTimeline());
        const SessionResult r = c.drop ? session.dropFiles({path(c.chosen)}) : session.openSong(path(c.chosen));
        ASSERT_TRUE(r) << r.message().toStdString();
        EXPECT_EQ(session.songPath(), path(c.audio));
        // The texts are joined before the search, so the test passes whether the reader kept or
        // dropped the line mark in front of "имя".
        EXPECT_EQ(lyricTexts().join("").contains(QStringLiteral("имя")), c.withLyrics) << lyricTexts().join("|").toStdString();
    }
}

// A FIFO or a folder named like a song is refused at once, never waited on.
TEST_F(SongFlow, SpecialFilesNamedLikeSongsOpenNothing) {
    const QString previous = openPrevious();
    for (const char* name : {"pipe.mp3", "pipe.pro+", "pipe.elyr"}) {
        SCOPED_TRACE(name);
        const QString p = path(QString::fromLatin1(name));
        // Opening a FIFO for reading with no writer blocks, so the expected error shows the type
        // of the file was checked before any open.
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
        // Would block for ever in open() if the FIFO were opened for reading.
        session.openSong(p);
        EXPECT_EQ(session.songPath(), previous);
        ASSERT_FALSE(prompts.errors.isEmpty());
        EXPECT_EQ(prompts.errors.last(), "Это не обычный файл: " + p);
    }
    // A folder with a song's name is refused with the same message as a FIFO.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mp3"));
    session.openSong(path("folder.mp3"));
    EXPECT_EQ(session.songPath(), previous);
    EXPECT_EQ(prompts.errors.last(), "Это не обычный файл: " + path("folder.mp3"));
}

// A crafted envelope that inflates far beyond any lyric, and one that gives
// more syllables than a timeline may hold: both are refused with a message,
// the previous timeline stays.
TEST_F(SongFlow, OversizedLyricSourcesAreRefusedWithAMessage) {
    session.loadTimeline(timelineOf({"/before"}, 1));
    // 22 MB of text: a million lines of one syllable.
    QString huge = timed(QString());
    // 22 << 20 is 23068672 characters of repeated "1=x" lines. The repetition compresses well, and
    // the next assertion checks that the envelope fits in a tag's lyrics field.
    huge.reserve(22 << 20);
    while (huge.size() < (22 << 20)) huge += QStringLiteral("1=x\r\n");
    const QString bomb = mp3("bomb.mp3");
    {
        lyrics3::TID3v1Tag tag;
        tag.SetLyrics(mp3lyrics::buildEnvelope(huge));
        ASSERT_LE(tag.GetLyrics().size(), mp3lyrics::kMaxLyricsField);
        ASSERT_TRUE(tag.SaveToFile(bomb));
    }
    SessionResult r = session.openSong(bomb);
    EXPECT_FALSE(r);
    // The refusal comes from the size of the inflated text, and the timeline keeps "/before".
    EXPECT_TRUE(r.message().startsWith(QStringLiteral("Лирика внутри файла больше"))) << r.message().toStdString();
    EXPECT_EQ(lyricTexts(), QStringList{"/before"});

    // Just over the syllable limit, well within the size limit.
    QString many = timed(QString());
    // The loop runs i = 0..kMaxSyllables, which is kMaxSyllables + 1 lines, one over the limit.
    // The same text is tried both inside the song and in the lyric file beside it.
    for (int i = 0; i <= LyricTimeline::kMaxSyllables; ++i) many += QStringLiteral("1=x\r\n");
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside the song" : "lyric file beside it");
        const QString song = mp3(inside ? "many.mp3" : "beside.mp3");
        if (inside)
            storeInside(song, many);
        else
            ASSERT_TRUE(writeFile(path("beside.elyr"), many.toUtf8()));
        r = session.openSong(song);
        EXPECT_FALSE(r);
        EXPECT_TRUE(r.message().startsWith(QStringLiteral("Слишком много слогов"))) << r.message().toStdString();
        EXPECT_EQ(lyricTexts(), QStringList{"/before"});
    }
    // Exactly at the limit loads.
    many = timed(QString());
    // Exactly kMaxSyllables lines, which must load in full.
    for (int i = 0; i < LyricTimeline::kMaxSyllables; ++i) many += QStringLiteral("1=x\r\n");
    ASSERT_TRUE(writeFile(path("limit.elyr"), many.toUtf8()));
    ASSERT_TRUE(session.openSong(mp3("limit.mp3")));
    EXPECT_EQ(session.timeline().countLyric(), LyricTimeline::kMaxSyllables);
}

// ---------------------------------------------------------------- plus, marks, player

TEST_F(SongFlow, ClearingAnAudiblePlusLeavesPlaybackStopped) {
    const QString song = mp3("p.mp3");
    const QString plus = mp3("p vocal.mp3", 150);
    ASSERT_TRUE(session.openSong(song));
    // A path that does not exist is treated like a cancelled dialog: the result is success and no
    // plus channel is made.
    EXPECT_TRUE(session.addPlus(path("missing.mp3"))) << "as a cancelled dialog: nothing";
    EXPECT_EQ(engine.plusChannel, 0u);
    ASSERT_TRUE(session.addPlus(plus));
    EXPECT_NE(engine.plusChannel, 0u);
    EXPECT_EQ(session.plusBytes(), readFile(plus));
    // Makes the plus the audible track, so that clearing it leaves nothing to hear.
    engine.SwitchPlus();
    ASSERT_TRUE(engine.plusActive);
    ASSERT_FALSE(engine.IsSongPaused());
    session.clearPlus();
    EXPECT_EQ(engine.plusChannel, 0u);
    EXPECT_EQ(engine.plusData().size(), 0);
    EXPECT_TRUE(session.plusBytes().isEmpty());
    EXPECT_FALSE(engine.plusActive);
    // The audible plus was removed, so playback ends up paused. PlaySong then resumes on the
    // minus.
    EXPECT_TRUE(engine.IsSongPaused());
    engine.PlaySong();
    EXPECT_FALSE(engine.IsSongPaused());
    // With the minus audible, clearing the plus does not stop anything.
    ASSERT_TRUE(session.addPlus(plus));
    session.clearPlus();
    EXPECT_FALSE(engine.IsSongPaused());
    // The dialog folder follows the folder of the files the session has just used.
    EXPECT_EQ(session.dialogFolder(), dir.path());
}

TEST_F(SongFlow, BackVocalMarkTogglesBothFiles) {
    const QString song = mp3("Песня.mp3");
    ASSERT_TRUE(session.openSong(song));
    ASSERT_TRUE(writeFile(path("Песня.elyr"), "x"));
    // The mark "·" goes in before the extension, on the song and on its lyric file alike. A second
    // toggle takes it off both.
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), path("Песня·.mp3"));
    EXPECT_TRUE(QFile::exists(path("Песня·.mp3")));
    EXPECT_TRUE(QFile::exists(path("Песня·.elyr")));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), song);
    EXPECT_TRUE(QFile::exists(song));
    EXPECT_TRUE(QFile::exists(path("Песня.elyr")));

    // Without the .elyr only the song is renamed; a taken name is not replaced.
    ASSERT_TRUE(QFile::remove(path("Песня.elyr")));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), path("Песня·.mp3"));
    // Once the unmarked name is taken again, the toggle leaves the song as it is and does not
    // overwrite the other file.
    ASSERT_TRUE(writeFile(song, "other"));
    session.toggleBackVocal();
    EXPECT_EQ(session.songPath(), path("Песня·.mp3"));
    EXPECT_EQ(readFile(song), "other");
    EXPECT_FALSE(songflow::toggleBackVocalMark(path("missing.mp3")));
    QString renamed;
    ASSERT_TRUE(writeFile(path("a·b·.mp3"), "y"));
    // A name that ends with the mark and holds another one earlier: the expected result is
    // "ab·.mp3".
    ASSERT_TRUE(songflow::toggleBackVocalMark(path("a·b·.mp3"), &renamed));
    EXPECT_EQ(renamed, path("ab·.mp3"));
}

// ---------------------------------------------------------------- container save

TEST_F(SongFlow, ContainerSaveOrderPictureTextMinusPlus) {
    const QString song = mp3("Save.mp3");
    const QString plus = mp3("Save vocal.mp3", 120);
    const QString jpg = path("cover.jpg");
    ASSERT_TRUE(writeFile(jpg, QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15)));
    ASSERT_TRUE(session.openSong(song));
    ASSERT_TRUE(session.addPlus(plus));
    session.loadTimeline(timelineOf({"/Мы ", "по", "ют ", "пес", "ню! "}));

    // The answer to the picture dialog. The dialog is recorded as title, folder and filter joined
    // by "|".
    prompts.files << jpg;
    ASSERT_TRUE(session.saveContainer(true));
    EXPECT_EQ(prompts.fileDialogs, QStringList{"Выберите файл|" + dir.path() + "|Картинки JPEG (*.jpg)"});
    TEProFile c;
    c.loadEproFile(path("Save.pro+"));
    std::vector<int> types;
    for (const TEProBlock& b : c.EProHeader().arrBlock) types.push_back(int(b.TipBlock));
    // The blocks are picture, text, minus, plus. The F5 container test lists the same order by
    // name: tb_Image, tb_TextSong, tb_Minus, tb_Plus.
    EXPECT_EQ(types, (std::vector<int>{5, 3, 0, 1}));
    EXPECT_EQ(c.GetBlockData(tb_Image).toByteArray(), readFile(jpg));
    EXPECT_EQ(c.GetBlockData(tb_Minus).toByteArray(), readFile(song));
    EXPECT_EQ(c.GetBlockData(tb_Plus).toByteArray(), readFile(plus));
    // The search words come from the syllables, in capitals and without punctuation. The expected
    // words are "ПОЮТ ПЕСНЮ".
    EXPECT_EQ(TEProFile::GetTextForFind(path("Save.pro+")), "ПОЮТ ПЕСНЮ");
    // Saving took the line mark off the first syllable, and the session is no longer modified.
    EXPECT_EQ(session.timeline()[0].lyric, "Мы ");
    EXPECT_FALSE(session.modified());

    // After the plus is cleared it is not saved; without lyrics there is no
    // text block and no trailer.
    session.clearPlus();
    session.loadTimeline(LyricTimeline());
    ASSERT_TRUE(session.saveContainer(false));
    const QByteArray saved = readFile(path("Save.pro+"));
    // With no plus and no lyrics, the container ends with the minus's own bytes: there is no text
    // block and no trailer after it.
    EXPECT_TRUE(saved.endsWith(readFile(song)));
    c.loadEproFile(path("Save.pro+"));
    EXPECT_EQ(c.EProHeader().NumbBlock, 1);
}

TEST_F(SongFlow, ContainerSaveDoesNothingWithoutSongOrPicture) {
    // With no song and no picture, the save returns success and creates no file.
    EXPECT_TRUE(session.saveContainer(false));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    const QString song = mp3("s.mp3");
    ASSERT_TRUE(session.openSong(song));
    // A cancelled picture dialog, then a picture that does not exist. Neither one makes a
    // container, and neither one reports an error.
    EXPECT_TRUE(session.saveContainer(true));  // the picture dialog cancelled
    prompts.files << path("none.jpg");
    EXPECT_TRUE(session.saveContainer(true));  // a picture that does not exist
    EXPECT_FALSE(QFile::exists(path("s.pro+")));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(SongFlow, ContainerSavedOverItselfStillOpens) {
    const QByteArray minus = fixtures::mpegFrames(100, 9);
    const QString container = path("self.pro+");
    saveSongContainer(container, timelineOf({"/Раз"}), minus, {}, {}, false, QString());
    ASSERT_TRUE(session.openSong(container));
    LyricTimeline more = session.timeline();
    more.appendLyric("/Два", 900, 900);
    session.replaceTimeline(more, QStringLiteral("правка"));
    // The container is saved over the file it was opened from. The minus must survive, and
    // reopening the file must give the edited timeline.
    ASSERT_TRUE(session.saveContainer(false));
    TEProFile c;
    c.loadEproFile(container);
    EXPECT_EQ(c.GetBlockData(tb_Minus).toByteArray(), minus);
    ASSERT_TRUE(session.openSong(container));
    EXPECT_EQ(lyricTexts(), (QStringList{"Раз", "/Два"}));
}

// ---------------------------------------------------------------- lyrics inside the song

TEST_F(SongFlow, LyricCommandsOnTheSongFile) {
    QSignalSpy written(&session, &EditorSession::lyricsWritten);
    // No song open: nothing is written, the timeline stays as it is.
    session.loadTimeline(timelineOf({"/Ля", "/ля"}, 100, 200));
    // With no song open, F5 reports success, writes nothing and leaves the timeline's marks as
    // they were.
    EXPECT_TRUE(session.saveLyricsToSong());
    EXPECT_EQ(lyricTexts(), (QStringList{"/Ля", "/ля"}));
    EXPECT_EQ(written.count(), 0);

    // Empty timeline: F5 writes nothing and does not beep.
    const QString song = mp3("F5.mp3");
    const QByteArray audio = readFile(song);
    ASSERT_TRUE(session.openSong(song));
    session.loadTimeline(LyricTimeline());
    // An empty timeline writes nothing, so the song's bytes stay equal to the audio.
    EXPECT_TRUE(session.saveLyricsToSong());
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(readFile(song), audio);

    // The first syllable's line mark is taken off as a step of its own.
    session.loadTimeline(timelineOf({"/Ля", "/ля"}, 100, 200));
    // Options are read when the save happens, so the font chosen here reaches the stored text.
    options.saveFont = true;
    options.lyricFontName = "Comic Sans MS";
    const SessionResult r = session.saveLyricsToSong();
    ASSERT_TRUE(r) << r.message().toStdString();
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(lyricTexts(), (QStringList{"Ля", "/ля"}));
    // Taking the mark off the first syllable is recorded as its own undo step under this label.
    EXPECT_EQ(session.history().undoLabel(), "сохранение лирики");
    EXPECT_FALSE(session.modified());
    const QString stored = mp3lyrics::readMp3Lyrics(song);
    EXPECT_EQ(stored, buildLyricText(session.timeline(), true, "Comic Sans MS"));
    // Spaces in the font name are stored as "|", as the expected text shows.
    EXPECT_TRUE(stored.contains("font=Comic|Sans|MS"));

    // F8: a block without LYR stays; the timeline is empty, and saved.
    EXPECT_TRUE(session.clearLyricsInSong());
    EXPECT_EQ(session.timeline().countLyric(), 0);
    EXPECT_FALSE(session.modified());
    const lyrics3::TagTail t = lyrics3::locateTail(readFile(song));
    EXPECT_TRUE(t.hasLyrics3);
    for (const lyrics3::Field& f : t.fields) EXPECT_NE(f.id, "LYR");
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(song), QString());

    // Removal: back to the audio bytes.
    EXPECT_TRUE(session.deleteLyricsInSong());
    EXPECT_EQ(readFile(song), audio);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
}

TEST_F(SongFlow, LyricCommandFailuresAreReported) {
    const QString song = mp3("ro.mp3");
    const QByteArray audio = readFile(song);
    ASSERT_TRUE(session.openSong(song));
    QSignalSpy written(&session, &EditorSession::lyricsWritten);
    // A folder where the song was cannot be rewritten: the write fails and says so.
    ASSERT_TRUE(QFile::remove(song));
    // A folder in the song's place, so the rewrite fails. Both the save and the delete report
    // errors, which gives two messages in all.
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro.mp3"));
    session.replaceTimeline(timelineOf({"x"}, 1), QStringLiteral("правка"));
    SessionResult r = session.saveLyricsToSong();
    EXPECT_FALSE(r);
    EXPECT_EQ(written.count(), 0);
    EXPECT_TRUE(r.message().contains(song)) << r.message().toStdString();
    EXPECT_TRUE(session.modified()) << "the work is not saved";
    r = session.deleteLyricsInSong();
    EXPECT_FALSE(r);
    EXPECT_EQ(prompts.errors.size(), 2);

    // Too long: the message and its length; the file unchanged; F5 beeps.
    ASSERT_TRUE(QDir(dir.path()).rmdir("ro.mp3"));
    ASSERT_TRUE(writeFile(song, audio));
    LyricTimeline tl;
    // A linear congruential sequence picks 20 letters from the 64 code points starting at U+0410
    // for each of 3000 syllables, about 60000 characters in all, too long for the lyrics field.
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
    // The prefix "Длинная лирика!\r" is 16 characters, so mid(16) is the number that follows it,
    // which must be over the field's limit.
    EXPECT_GT(r.message().mid(16).toInt(), mp3lyrics::kMaxLyricsField);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(readFile(song), audio);
}

// F5 on a song container stores the lyrics where a container keeps them: the
// container is written anew with the new song text and search words, every
// other block unchanged; an appended tag of older versions is dropped.
TEST_F(SongFlow, F5OnAContainerRewritesItsSongText) {
    const QByteArray minus = fixtures::mpegFrames(100, 1);
    const QByteArray plus = fixtures::mpegFrames(80, 2);
    const QByteArray image("\xFF\xD8\xFF\xE0 picture", 12);
    const LyricTimeline tl = timelineOf({"/Старый ", "текст"}, 100, 300);
    struct Case {
        const char* name;
        // withText controls whether the old container has a song text. The new text must be
        // written either way.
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
            // Appends a Lyrics3 tail after the container's last byte. F5 must leave no
            // "LYRICSBEGIN" in the rewritten file.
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
        // The trailer with the search words ends the rewritten file. The search words match the
        // new syllables.
        EXPECT_TRUE(f.trailerLength().has_value()) << "the search words end the file";
        EXPECT_EQ(TEProFile::GetTextForFind(container), QStringLiteral("НОВЫЕ СЛОВА"));

        // Reopened: the new lyrics.
        session.loadTimeline(LyricTimeline());
        ASSERT_TRUE(session.openSong(container));
        EXPECT_EQ(lyricTexts(), (QStringList{"Новые ", "слова"}));
    }
}

TEST_F(SongFlow, F5OnAContainerThatCannotBeWrittenLeavesItIntact) {
    const QString container = path("kept.pro+");
    saveSongContainer(container, timelineOf({"/Раз"}), fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_TRUE(session.openSong(container));
    const QByteArray before = readFile(container);
    LyricTimeline more = session.timeline();
    // 2000 more syllables, so the rewritten container is larger than the old one.
    for (int i = 0; i < 2000; ++i) more.appendLyric(QStringLiteral("слог%1 ").arg(i), 1000 + i * 10, 1000 + i * 10);
    session.replaceTimeline(more, QStringLiteral("правка"));

    // A file size limit just above the container's size stands for a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process
    // with the signal.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // Only 10 bytes more than the current file are allowed, so the larger rewrite cannot be
    // completed.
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
    // The failed save leaves the old bytes and no other file, hidden ones included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pro+"});
}

// A container that cannot be used is reported; the song that was open plays
// on, and "Старт" after "Стоп" reads that song again from its file.
TEST_F(SongFlow, ContainerFaultsAreReportedAndKeepTheOpenSong) {
    const QString first = mp3("first.mp3");
    const QByteArray plus = fixtures::mpegFrames(50);
    const QString noMinus = path("nominus.pro+");
    const TEProSaveData block{tb_Plus, reinterpret_cast<const uint8_t*>(plus.constData()), uint32_t(plus.size())};
    // A container that holds a plus but no minus, refused with its own message.
    ASSERT_TRUE(TEProFile::saveEproFile(noMinus, {block}, QString()));
    const QString bad = path("bad.pro+");
    ASSERT_TRUE(writeFile(bad, QByteArray("not a container")));
    ASSERT_TRUE(session.openSong(first));
    for (const QString& song : {noMinus, bad}) {
        SCOPED_TRACE(song.toStdString());
        const SessionResult r = session.openSong(song);
        EXPECT_FALSE(r);
        if (song == noMinus)
            EXPECT_EQ(r.message(), QStringLiteral("Не найден минус в файле!\r") + noMinus);
        else
            EXPECT_TRUE(r.message().contains(bad)) << r.message().toStdString();
        EXPECT_TRUE(engine.hasSong());
        EXPECT_EQ(session.songPath(), first);
    }
    // Stop releases the song from the engine. Play must then load it again from its file and start
    // at position 0.
    session.stop();
    EXPECT_FALSE(engine.hasSong());
    const SessionResult again = session.play();
    EXPECT_TRUE(again) << again.message().toStdString();
    EXPECT_TRUE(engine.hasSong());
    EXPECT_EQ(engine.GetSongPosition(), 0);
}
