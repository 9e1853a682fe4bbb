// The song commands on generated songs, with the real playback engine on a
// manually clocked output and a recording fake of the main window.
#include "editorstate.h"
#include "eprofile.h"
#include "lyricfile.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "songfixtures.h"
#include "songflow.h"
#include "textlines.h"
#include "zlibio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace songflow;
using fixtures::readFile;
using fixtures::writeFile;

namespace {

struct FakeView : SongView {
    bool timer = false;
    bool visible = true;
    int height = 0;
    QString status;
    QStringList log;
    void setRefreshTimerActive(bool active) override {
        timer = active;
        log << (active ? "timer on" : "timer off");
    }
    void scrollTimelineToTop() override { log << "scroll top"; }
    void setTimelineHeight(int h) override {
        height = h;
        log << "height";
    }
    void setTimelineVisible(bool v) override {
        visible = v;
        log << (v ? "show" : "hide");
    }
    void processPendingEvents() override { log << "events"; }
    void clearPauseMark() override { log << "pause mark"; }
    void resetTempoBar() override { log << "tempo 0"; }
    void showStatusPath(const QString& p) override {
        status = p;
        log << "status";
    }
    void repaintTimeline() override { log << "repaint"; }
    void sendLyric() override { log << "send lyric"; }
};

// 16-bit stereo PCM WAV of silence.
QByteArray wavFile(int frames) {
    QByteArray data(frames * 4, '\0');
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    return "RIFF" + le(36 + data.size(), 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) +
           le(44100 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(quint32(data.size()), 4) + data;
}

QString timed(const QString& body) { return "quindo.test ver=02 crc=00000000 \r\n" + body; }

class SongFlow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    EditorState state;
    StringListLines m;
    PlaybackEngine engine;
    FakeView view;
    SongContext ctx{state, m, engine, view};

    void SetUp() override {
        engine.PlayerInit(std::make_unique<ManualClockOutput>(0, 256));
        state.msPerPixel = 10;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString mp3(const QString& name, int frames = 200) {
        const QString p = path(name);
        EXPECT_TRUE(writeFile(p, fixtures::mpegFrames(frames)));
        return p;
    }
    void storeInside(const QString& file, const QString& text) {
        ASSERT_EQ(mp3lyrics::writeMp3Lyrics(file, text).status, mp3lyrics::WriteResult::Written);
    }
    QStringList lyricTexts() const {
        QStringList out;
        for (const TMyLyric& l : state.lyrics.arrLyric) out << l.lyric;
        return out;
    }
};

}  // namespace

// ---------------------------------------------------------------- opening

TEST_F(SongFlow, WavChosenBesideMp3OpensTheMp3WithTheWavsLyrics) {
    const QString song = mp3("Песня.mp3");
    const QString wav = path("Песня.wav");
    ASSERT_TRUE(writeFile(wav, wavFile(44100)));
    storeInside(wav, timed("1000=/Из \r\n1500=вава\r\n"));
    storeInside(song, timed("1000=/Из \r\n1500=мп3\r\n"));
    state.blockBegin = 3;
    state.blockEnd = 4;
    state.dragIndex = 2;

    const OpenResult r = openSong(ctx, wav);
    ASSERT_EQ(r.status, OpenResult::Opened) << r.message.toStdString();
    EXPECT_EQ(r.audioPath, song);
    EXPECT_EQ(state.songFileName, song);
    EXPECT_EQ(view.status, wav);
    EXPECT_EQ(lyricTexts(), (QStringList{"/Из ", "вава"}));
    EXPECT_EQ(m.lines(), QStringList{"Из вава"});
    EXPECT_EQ(state.blockBegin, -1);
    EXPECT_EQ(state.blockEnd, -1);
    EXPECT_EQ(state.dragIndex, -1);
    EXPECT_GT(engine.songLength, 5000);
    EXPECT_EQ(state.timelineHeight, engine.songLength / 10 + 2000);
    EXPECT_EQ(view.height, state.timelineHeight);
    EXPECT_TRUE(view.timer);
    EXPECT_TRUE(view.visible);
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_EQ(view.log, (QStringList{"timer off", "scroll top", "height", "hide", "events", "timer on", "show",
                                     "pause mark", "tempo 0", "status", "repaint", "send lyric"}));
}

TEST_F(SongFlow, SongWithoutLyricsAnywhereKeepsThePreviousTimeline) {
    const QString first = mp3("first.mp3");
    ASSERT_TRUE(writeFile(path("first.elyr"), timed("100=/раз\r\n").toUtf8()));
    ASSERT_EQ(openSong(ctx, first).status, OpenResult::Opened);
    ASSERT_EQ(lyricTexts(), QStringList{"/раз"});
    const QString second = mp3("second.mp3");
    ASSERT_EQ(openSong(ctx, second).status, OpenResult::Opened);
    EXPECT_EQ(state.songFileName, second);
    EXPECT_EQ(lyricTexts(), QStringList{"/раз"});
}

TEST_F(SongFlow, ContainerGivesOnlyItsOwnSongText) {
    LyricTimeline tl;
    tl.appendLyric("/Мы ", 1000, 1000);
    tl.appendLyric("поём", 1500, 1500);
    const QString container = path("song.pro+");
    saveSongContainer(container, tl, fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_TRUE(writeFile(path("song.elyr"), timed("5=/чужой\r\n").toUtf8()));

    const OpenResult r = openSong(ctx, container);
    ASSERT_EQ(r.status, OpenResult::Opened) << r.message.toStdString();
    EXPECT_EQ(state.songFileName, container);
    EXPECT_TRUE(engine.hasSong());
    EXPECT_EQ(lyricTexts(), (QStringList{"Мы ", "поём"}));
}

TEST_F(SongFlow, ContainerWithoutSongTextLeavesTheTimeline) {
    state.lyrics.appendLyric("/old", 1, 1);
    const QString container = path("bare.pro+");
    LyricTimeline empty;
    saveSongContainer(container, empty, fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_TRUE(writeFile(path("bare.elyr"), timed("5=/чужой\r\n").toUtf8()));
    ASSERT_EQ(openSong(ctx, container).status, OpenResult::Opened);
    EXPECT_EQ(lyricTexts(), QStringList{"/old"});
}

TEST_F(SongFlow, NothingToOpenChangesNothing) {
    state.songFileName = "/previous.mp3";
    state.blockBegin = 2;
    ASSERT_TRUE(writeFile(path("a.elyr"), timed("5=/x\r\n").toUtf8()));
    ASSERT_TRUE(writeFile(path("notes.txt"), "text"));
    for (const QString& chosen : {path("a.elyr"), path("notes.txt"), path("missing.mp3")}) {
        SCOPED_TRACE(chosen.toStdString());
        const OpenResult r = openSong(ctx, chosen);
        EXPECT_EQ(r.status, OpenResult::NothingToOpen);
        EXPECT_TRUE(view.log.isEmpty()) << view.log.join(", ").toStdString();
        EXPECT_EQ(state.songFileName, "/previous.mp3");
        EXPECT_EQ(state.blockBegin, 2);
    }
}

TEST_F(SongFlow, ErrorsReachTheUserAndGiveTheTimerBack) {
    // A stored envelope that does not decompress: nothing changes at all.
    const QString broken = mp3("broken.mp3");
    lyrics3::TID3v1Tag tag;
    tag.SetLyrics(mp3lyrics::wideBase64("emz" + QString("not a stream"), mp3lyrics::Base64Direction::Encode));
    ASSERT_TRUE(tag.SaveToFile(broken));
    state.blockBegin = 1;
    OpenResult r = openSong(ctx, broken);
    EXPECT_EQ(r.status, OpenResult::Error);
    EXPECT_TRUE(r.message.endsWith("\r" + broken)) << r.message.toStdString();
    EXPECT_TRUE(view.log.isEmpty());
    EXPECT_EQ(state.blockBegin, 1);

    // A container with a bad signature: the engine's error, timer untouched.
    const QString bad = path("bad.pro+");
    ASSERT_TRUE(writeFile(bad, QByteArray("\xDC\xAC\x00\x01\x00", 5)));
    view.timer = true;
    r = openSong(ctx, bad);
    EXPECT_EQ(r.status, OpenResult::Error);
    EXPECT_EQ(r.message, QStringLiteral("Файл не имеет требуемой сигнатуры!\r") + bad);
    EXPECT_TRUE(view.timer);
    EXPECT_EQ(state.blockBegin, -1);

    // A container whose song text does not decompress: the error comes while
    // the timer is stopped and the panel hidden; both are given back.
    const QByteArray minus = fixtures::mpegFrames(100);
    const QByteArray junk("\x78\x9c garbage", 10);
    std::vector<TEProSaveData> blocks = {
        {tb_TextSong, reinterpret_cast<const uint8_t*>(junk.constData()), uint32_t(junk.size())},
        {tb_Minus, reinterpret_cast<const uint8_t*>(minus.constData()), uint32_t(minus.size())}};
    const QString damaged = path("damaged.pro+");
    TEProFile::saveEproFile(damaged, blocks, QString());
    view.timer = false;
    view.log.clear();
    r = openSong(ctx, damaged);
    EXPECT_EQ(r.status, OpenResult::Error);
    EXPECT_TRUE(r.message.endsWith(damaged)) << r.message.toStdString();
    EXPECT_TRUE(view.timer);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.log.mid(0, 5), (QStringList{"timer off", "scroll top", "height", "hide", "events"}));
}

TEST_F(SongFlow, EngineThatCannotLoadStillResetsTheView) {
    // Lyrics inside an undecodable "MP3": the lyrics exist, the audio does not load.
    const QString junk = path("junk.mp3");
    ASSERT_TRUE(writeFile(junk, QByteArray(5000, 'j')));
    storeInside(junk, timed("1=/a\r\n"));
    state.songFileName = "/before.mp3";
    const OpenResult r = openSong(ctx, junk);
    EXPECT_EQ(r.status, OpenResult::LoadFailed);
    EXPECT_EQ(state.songFileName, "/before.mp3");
    EXPECT_EQ(view.log, (QStringList{"tempo 0", "status", "repaint", "send lyric"}));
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
        EXPECT_EQ(dropTarget(c.files), c.expected);
    }
}

TEST_F(SongFlow, DroppedElyrOpensTheMp3AndItsLyrics) {
    const QString song = mp3("Drop.mp3");
    ASSERT_TRUE(writeFile(path("Drop.elyr"), timed("10=/бок\r\n").toUtf8()));
    const OpenResult r = openSong(ctx, dropTarget({path("Drop.elyr")}));
    ASSERT_EQ(r.status, OpenResult::Opened);
    EXPECT_EQ(state.songFileName, song);
    EXPECT_EQ(lyricTexts(), QStringList{"/бок"});
    // Lyrics inside the MP3 win over the dropped file.
    storeInside(song, timed("10=/внутри\r\n"));
    ASSERT_EQ(openSong(ctx, dropTarget({path("Drop.elyr")})).status, OpenResult::Opened);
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
            const QByteArray bytes = f.endsWith("LRC") ? QByteArray("[00:01.00]/имя\n")
                                                       : timed("1000=/имя\r\n").toUtf8();
            ASSERT_TRUE(writeFile(path(f), bytes));
        }
        state.lyrics.clearLyric();
        const QString target = c.drop ? dropTarget({path(c.chosen)}) : path(c.chosen);
        const OpenResult r = openSong(ctx, target);
        ASSERT_EQ(r.status, OpenResult::Opened) << r.message.toStdString();
        EXPECT_EQ(r.audioPath, path(c.audio));
        EXPECT_EQ(state.songFileName, path(c.audio));
        EXPECT_EQ(lyricTexts().join("").contains(QStringLiteral("имя")), c.withLyrics) << lyricTexts().join("|").toStdString();
    }
}

// A FIFO or a folder named like a song is refused at once, never waited on.
TEST_F(SongFlow, SpecialFilesNamedLikeSongsOpenNothing) {
    for (const char* name : {"pipe.mp3", "pipe.pro+", "pipe.elyr"}) {
        SCOPED_TRACE(name);
        const QString p = path(QString::fromLatin1(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
        state.songFileName = "/previous.mp3";
        // Would block for ever in open() if the FIFO were opened for reading.
        const OpenResult r = openSong(ctx, p);
        EXPECT_NE(r.status, OpenResult::Opened);
        EXPECT_EQ(state.songFileName, "/previous.mp3");
    }
}

// A crafted envelope that inflates far beyond any lyric, and one that gives
// more syllables than a timeline may hold: both are refused with a message,
// the previous timeline stays.
TEST_F(SongFlow, OversizedLyricSourcesAreRefusedWithAMessage) {
    state.lyrics.appendLyric("/before", 1, 1);
    // 22 MB of text: a million lines of one syllable.
    QString huge = timed(QString());
    huge.reserve(22 << 20);
    while (huge.size() < (22 << 20)) huge += QStringLiteral("1=x\r\n");
    const QString bomb = mp3("bomb.mp3");
    {
        lyrics3::TID3v1Tag tag;
        tag.SetLyrics(mp3lyrics::buildEnvelope(huge));
        ASSERT_LE(tag.GetLyrics().size(), mp3lyrics::kMaxLyricsField);
        ASSERT_TRUE(tag.SaveToFile(bomb));
    }
    OpenResult r = openSong(ctx, bomb);
    EXPECT_EQ(r.status, OpenResult::Error);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Лирика внутри файла больше"))) << r.message.toStdString();
    EXPECT_EQ(lyricTexts(), QStringList{"/before"});

    // Just over the syllable limit, well within the size limit.
    QString many = timed(QString());
    for (int i = 0; i <= LyricTimeline::kMaxSyllables; ++i) many += QStringLiteral("1=x\r\n");
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside the song" : "lyric file beside it");
        const QString song = mp3(inside ? "many.mp3" : "beside.mp3");
        if (inside)
            storeInside(song, many);
        else
            ASSERT_TRUE(writeFile(path("beside.elyr"), many.toUtf8()));
        r = openSong(ctx, song);
        EXPECT_EQ(r.status, OpenResult::Error);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Слишком много слогов"))) << r.message.toStdString();
        EXPECT_EQ(lyricTexts(), QStringList{"/before"});
    }
    // Exactly at the limit loads.
    many = timed(QString());
    for (int i = 0; i < LyricTimeline::kMaxSyllables; ++i) many += QStringLiteral("1=x\r\n");
    ASSERT_TRUE(writeFile(path("limit.elyr"), many.toUtf8()));
    ASSERT_EQ(openSong(ctx, mp3("limit.mp3")).status, OpenResult::Opened);
    EXPECT_EQ(state.lyrics.countLyric(), LyricTimeline::kMaxSyllables);
}

// ---------------------------------------------------------------- plus, marks, player

TEST_F(SongFlow, ClearingAnAudiblePlusLeavesPlaybackStopped) {
    const QString song = mp3("p.mp3");
    const QString plus = mp3("p vocal.mp3", 150);
    ASSERT_EQ(openSong(ctx, song).status, OpenResult::Opened);
    EXPECT_FALSE(addPlus(engine, path("missing.mp3")));
    ASSERT_TRUE(addPlus(engine, plus));
    EXPECT_NE(engine.plusChannel, 0u);
    engine.SwitchPlus();
    ASSERT_TRUE(engine.plusActive);
    ASSERT_FALSE(engine.IsSongPaused());
    clearPlusInfo(engine);
    EXPECT_EQ(engine.plusChannel, 0u);
    EXPECT_EQ(engine.plusData().size(), 0);
    EXPECT_FALSE(engine.plusActive);
    EXPECT_TRUE(engine.IsSongPaused());
    engine.PlaySong();
    EXPECT_FALSE(engine.IsSongPaused());
    // With the minus audible, clearing the plus does not stop anything.
    ASSERT_TRUE(addPlus(engine, plus));
    clearPlusInfo(engine);
    EXPECT_FALSE(engine.IsSongPaused());
    EXPECT_EQ(dialogFolder(song), dir.path());
}

TEST_F(SongFlow, BackVocalMarkTogglesBothFiles) {
    const QString song = mp3("Песня.mp3");
    ASSERT_TRUE(writeFile(path("Песня.elyr"), "x"));
    state.songFileName = song;
    toggleBackVocal(state);
    EXPECT_EQ(state.songFileName, path("Песня·.mp3"));
    EXPECT_TRUE(QFile::exists(path("Песня·.mp3")));
    EXPECT_TRUE(QFile::exists(path("Песня·.elyr")));
    toggleBackVocal(state);
    EXPECT_EQ(state.songFileName, song);
    EXPECT_TRUE(QFile::exists(song));
    EXPECT_TRUE(QFile::exists(path("Песня.elyr")));

    // Without the .elyr only the song is renamed; a taken name is not replaced.
    ASSERT_TRUE(QFile::remove(path("Песня.elyr")));
    toggleBackVocal(state);
    EXPECT_EQ(state.songFileName, path("Песня·.mp3"));
    ASSERT_TRUE(writeFile(song, "other"));
    toggleBackVocal(state);
    EXPECT_EQ(state.songFileName, path("Песня·.mp3"));
    EXPECT_EQ(readFile(song), "other");
    EXPECT_FALSE(toggleBackVocalMark(path("missing.mp3")));
    QString renamed;
    ASSERT_TRUE(writeFile(path("a·b·.mp3"), "y"));
    ASSERT_TRUE(toggleBackVocalMark(path("a·b·.mp3"), &renamed));
    EXPECT_EQ(renamed, path("ab·.mp3"));
}

TEST_F(SongFlow, PlayerGetsThePathOverTheSocketOrAsOneArgument) {
    const QString song = mp3("a b; $(echo x) 'q'.mp3");
    EXPECT_FALSE(playInPlayer(path("missing.mp3")));

    // A running player.
    QLocalServer server;
    const QString name = QStringLiteral("quindo-player-test-%1").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(name);
    ASSERT_TRUE(server.listen(name));
    PlayerTarget target;
    target.socketName = name;
    target.program = "/nonexistent/quindo";
    ASSERT_TRUE(playInPlayer(song, target));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QLocalSocket* client = server.nextPendingConnection();
    ASSERT_NE(client, nullptr);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.endsWith('\0') && t.elapsed() < 3000) {
        client->waitForReadyRead(100);
        got += client->readAll();
    }
    EXPECT_EQ(got, ("playfile-" + song).toUtf8() + QByteArray(1, '\0'));
    server.close();

    // No player running: the program is started with the path as one argument.
    const QString script = path("player.sh");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/got.txt\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    target.program = script;
    ASSERT_TRUE(playInPlayer(song, target));
    QByteArray args;
    t.restart();
    while (t.elapsed() < 5000 && (args = readFile(path("got.txt"))).isEmpty()) QThread::msleep(20);
    EXPECT_EQ(QString::fromUtf8(args), "1|" + song);
    target.program = "/nonexistent/quindo";
    EXPECT_FALSE(playInPlayer(song, target));
}

// ---------------------------------------------------------------- container save

TEST_F(SongFlow, ContainerSaveOrderPictureTextMinusPlus) {
    const QString song = mp3("Save.mp3");
    const QString plus = mp3("Save vocal.mp3", 120);
    const QString jpg = path("cover.jpg");
    ASSERT_TRUE(writeFile(jpg, QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15)));
    ASSERT_EQ(openSong(ctx, song).status, OpenResult::Opened);
    ASSERT_TRUE(addPlus(engine, plus));
    state.lyrics.clearLyric();
    for (const char* s : {"/Мы ", "по", "ют ", "пес", "ню! "}) state.lyrics.appendLyric(s, 100, 100);

    ASSERT_TRUE(saveSongAsContainer(state, engine, jpg, false, QString()));
    TEProFile c;
    c.loadEproFile(path("Save.pro+"));
    std::vector<int> types;
    for (const TEProBlock& b : c.EProHeader().arrBlock) types.push_back(int(b.TipBlock));
    EXPECT_EQ(types, (std::vector<int>{5, 3, 0, 1}));
    EXPECT_EQ(c.GetBlockData(tb_Image).toByteArray(), readFile(jpg));
    EXPECT_EQ(c.GetBlockData(tb_Minus).toByteArray(), readFile(song));
    EXPECT_EQ(c.GetBlockData(tb_Plus).toByteArray(), readFile(plus));
    EXPECT_EQ(TEProFile::GetTextForFind(path("Save.pro+")), "ПОЮТ ПЕСНЮ");
    EXPECT_EQ(state.lyrics.arrLyric[0].lyric, "Мы ");

    // After the plus is cleared it is not saved; without lyrics there is no
    // text block and no trailer.
    clearPlusInfo(engine);
    state.lyrics.clearLyric();
    ASSERT_TRUE(saveSongAsContainer(state, engine, std::nullopt, false, QString()));
    const QByteArray saved = readFile(path("Save.pro+"));
    EXPECT_TRUE(saved.endsWith(readFile(song)));
    c.loadEproFile(path("Save.pro+"));
    EXPECT_EQ(c.EProHeader().NumbBlock, 1);
}

TEST_F(SongFlow, ContainerSaveDoesNothingWithoutSongShortMinusOrPicture) {
    EXPECT_FALSE(saveSongAsContainer(state, engine, std::nullopt, false, QString()));
    const QString song = mp3("s.mp3");
    ASSERT_EQ(openSong(ctx, song).status, OpenResult::Opened);
    EXPECT_FALSE(saveSongAsContainer(state, engine, QString(), false, QString()));          // cancelled
    EXPECT_FALSE(saveSongAsContainer(state, engine, path("none.jpg"), false, QString()));   // missing
    EXPECT_FALSE(QFile::exists(path("s.pro+")));
    EXPECT_FALSE(engine.LoadSong(QByteArray(9, 'x')));  // no minus to save
    EXPECT_FALSE(saveSongAsContainer(state, engine, std::nullopt, false, QString()));
    EXPECT_FALSE(QFile::exists(path("s.pro+")));
}

TEST_F(SongFlow, ContainerSavedOverItselfStillOpens) {
    const QByteArray minus = fixtures::mpegFrames(100, 9);
    const QString container = path("self.pro+");
    LyricTimeline tl;
    tl.appendLyric("/Раз", 100, 100);
    saveSongContainer(container, tl, minus, {}, {}, false, QString());
    ASSERT_EQ(openSong(ctx, container).status, OpenResult::Opened);
    state.lyrics.appendLyric("/Два", 900, 900);
    ASSERT_TRUE(saveSongAsContainer(state, engine, std::nullopt, false, QString()));
    TEProFile c;
    c.loadEproFile(container);
    EXPECT_EQ(c.GetBlockData(tb_Minus).toByteArray(), minus);
    ASSERT_EQ(openSong(ctx, container).status, OpenResult::Opened);
    EXPECT_EQ(lyricTexts(), (QStringList{"Раз", "/Два"}));
}

// ---------------------------------------------------------------- lyrics inside the song

TEST_F(SongFlow, LyricCommandsOnTheSongFile) {
    // Empty timeline: F5 writes nothing and does not beep.
    const QString song = mp3("F5.mp3");
    const QByteArray audio = readFile(song);
    state.songFileName = song;
    LyricWriteResult r = saveLyricInsideSong(state, false, QString());
    EXPECT_EQ(r.status, LyricWriteResult::NotWritten);
    EXPECT_FALSE(r.beep());
    EXPECT_EQ(readFile(song), audio);

    // No song open: nothing written, the first "/" is still removed.
    state.songFileName.clear();
    state.lyrics.appendLyric("/Ля", 100, 100);
    state.lyrics.appendLyric("/ля", 300, 400);
    r = saveLyricInsideSong(state, false, QString());
    EXPECT_EQ(r.status, LyricWriteResult::NotWritten);
    EXPECT_EQ(state.lyrics.arrLyric[0].lyric, "Ля");

    state.songFileName = song;
    r = saveLyricInsideSong(state, true, "Comic Sans MS");
    ASSERT_EQ(r.status, LyricWriteResult::Written) << r.message.toStdString();
    EXPECT_TRUE(r.beep());
    const QString stored = mp3lyrics::readMp3Lyrics(song);
    EXPECT_EQ(stored, buildLyricText(state.lyrics, true, "Comic Sans MS"));
    EXPECT_TRUE(stored.contains("font=Comic|Sans|MS"));

    // F8: a block without LYR stays; the timeline is empty.
    r = clearLyric(state);
    EXPECT_EQ(r.status, LyricWriteResult::Written);
    EXPECT_EQ(state.lyrics.countLyric(), 0);
    const lyrics3::TagTail t = lyrics3::locateTail(readFile(song));
    EXPECT_TRUE(t.hasLyrics3);
    for (const lyrics3::Field& f : t.fields) EXPECT_NE(f.id, "LYR");
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(song), QString());

    // Removal: back to the audio bytes.
    r = deleteLyricInsideSong(state);
    EXPECT_EQ(r.status, LyricWriteResult::Written);
    EXPECT_EQ(readFile(song), audio);
}

TEST_F(SongFlow, LyricCommandFailuresAreReported) {
    const QString song = mp3("ro.mp3");
    state.songFileName = song;
    state.lyrics.appendLyric("x", 1, 1);
    // A directory cannot be rewritten: the write fails and says so.
    state.songFileName = dir.path();
    LyricWriteResult r = saveLyricInsideSong(state, false, QString());
    EXPECT_EQ(r.status, LyricWriteResult::Failed);
    EXPECT_FALSE(r.beep());
    EXPECT_TRUE(r.message.contains(dir.path()));
    r = deleteLyricInsideSong(state);
    EXPECT_EQ(r.status, LyricWriteResult::Failed);

    // Too long: the message and its length; the file unchanged; F5 beeps.
    state.songFileName = song;
    const QByteArray before = readFile(song);
    state.lyrics.clearLyric();
    quint32 x = 1;
    for (int i = 0; i < 3000; ++i) {
        QString s;
        for (int k = 0; k < 20; ++k) {
            x = x * 1103515245u + 12345u;
            s += QChar(char16_t(0x0410 + (x >> 16) % 64));
        }
        state.lyrics.appendLyric(s, quint32(i * 10), quint32(i * 10));
    }
    r = saveLyricInsideSong(state, false, QString());
    EXPECT_EQ(r.status, LyricWriteResult::TooLong);
    EXPECT_TRUE(r.message.startsWith("Длинная лирика!\r"));
    EXPECT_GT(r.message.mid(16).toInt(), mp3lyrics::kMaxLyricsField);
    EXPECT_TRUE(r.beep());
    EXPECT_EQ(readFile(song), before);
}

// F5 on a song container stores the lyrics where a container keeps them: the
// container is written anew with the new song text and search words, every
// other block unchanged; an appended tag of older versions is dropped.
TEST_F(SongFlow, F5OnAContainerRewritesItsSongText) {
    const QByteArray minus = fixtures::mpegFrames(100, 1);
    const QByteArray plus = fixtures::mpegFrames(80, 2);
    const QByteArray image("\xFF\xD8\xFF\xE0 picture", 12);
    LyricTimeline tl;
    tl.appendLyric("/Старый ", 100, 100);
    tl.appendLyric("текст", 400, 400);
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
        ASSERT_EQ(openSong(ctx, container).status, OpenResult::Opened);
        state.lyrics.clearLyric();
        state.lyrics.appendLyric("/Новые ", 1000, 1000);
        state.lyrics.appendLyric("слова", 1500, 1500);
        const LyricWriteResult r = saveLyricInsideSong(state, false, QString());
        ASSERT_EQ(r.status, LyricWriteResult::Written) << r.message.toStdString();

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
        state.lyrics.clearLyric();
        ASSERT_EQ(openSong(ctx, container).status, OpenResult::Opened);
        EXPECT_EQ(lyricTexts(), (QStringList{"Новые ", "слова"}));
    }
}

TEST_F(SongFlow, F5OnAContainerThatCannotBeWrittenLeavesItIntact) {
    LyricTimeline tl;
    tl.appendLyric("/Раз", 100, 100);
    const QString container = path("kept.pro+");
    saveSongContainer(container, tl, fixtures::mpegFrames(100), {}, {}, false, QString());
    ASSERT_EQ(openSong(ctx, container).status, OpenResult::Opened);
    const QByteArray before = readFile(container);
    for (int i = 0; i < 2000; ++i) state.lyrics.appendLyric(QStringLiteral("слог%1 ").arg(i), 1000 + i * 10, 1000 + i * 10);

    // A file size limit just above the container's size stands for a full disk.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    const LyricWriteResult r = saveLyricInsideSong(state, false, QString());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.status, LyricWriteResult::Failed);
    EXPECT_TRUE(r.message.contains(container)) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << r.message.toStdString();
    EXPECT_EQ(readFile(container), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pro+"});
}

namespace {

TEST_F(SongFlow, ContainerFaultsAreReportedAndReleaseThePreviousSong) {
    const QString first = mp3("first.mp3");
    const QByteArray plus = fixtures::mpegFrames(50);
    const QString noMinus = path("nominus.pro+");
    const TEProSaveData block{tb_Plus, reinterpret_cast<const uint8_t*>(plus.constData()), uint32_t(plus.size())};
    ASSERT_TRUE(TEProFile::saveEproFile(noMinus, {block}, QString()));
    const QString bad = path("bad.pro+");
    ASSERT_TRUE(writeFile(bad, QByteArray("not a container")));
    for (const QString& song : {noMinus, bad}) {
        ASSERT_EQ(openSong(ctx, first).status, OpenResult::Opened);
        ASSERT_TRUE(engine.hasSong());
        const OpenResult r = openSong(ctx, song);
        EXPECT_EQ(r.status, OpenResult::Error) << song.toStdString();
        if (song == noMinus)
            EXPECT_EQ(r.message, QStringLiteral("Не найден минус в файле!\r") + noMinus);
        else
            EXPECT_TRUE(r.message.contains(bad)) << r.message.toStdString();
        EXPECT_FALSE(engine.hasSong()) << "the previous song is released";
        EXPECT_EQ(state.songFileName, first);
        // "Старт" after "Стоп" on the same file reports the fault, never throws.
        const ReloadResult again = reloadSong(engine, song);
        EXPECT_FALSE(again.loaded);
        EXPECT_EQ(again.message, r.message);
    }
    const ReloadResult ok = reloadSong(engine, first);
    EXPECT_TRUE(ok.loaded);
    EXPECT_TRUE(ok.message.isEmpty());
    EXPECT_TRUE(engine.IsSongPaused()) << "a reload leaves the song paused at 0";
}

}  // namespace
