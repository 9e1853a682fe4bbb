// Saves of a song that another writer changed after it was opened: another
// window (a second session) or a tool storing lyrics into the file.
#include "editorsession.h"
#include "eprofile.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "recoveryfile.h"
#include "scriptedprompts.h"
#include "songfixtures.h"
#include "textlines.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QString timed(const QString& body) { return "quindo.test ver=02 crc=00000000 \r\n" + body; }

LyricTimeline timelineOf(std::initializer_list<const char*> texts, uint32_t first, uint32_t step) {
    LyricTimeline t;
    uint32_t at = first;
    for (const char* s : texts) {
        t.appendLyric(QString::fromUtf8(s), at, at);
        at += step;
    }
    return t;
}

QStringList textsOf(const LyricTimeline& t) {
    QStringList out;
    for (const TMyLyric& l : t.arrLyric) out << l.lyric;
    return out;
}

// One window on a song: a session with its own engine, text pane and prompts.
struct Window {
    StringListLines pane;
    PlaybackEngine engine;
    ScriptedPrompts prompts;
    EditorSession session{engine, pane, prompts};
    explicit Window(const QString& recovery) {
        engine.PlayerInit(std::make_unique<ManualClockOutput>(0, 256));
        session.recoveryFilePath = recovery;
        session.setZoomPercent(100);
    }
};

// What opening the file would load onto the timeline now.
QStringList storedTexts(const QString& song) {
    LyricTimeline t;
    StringListLines pane;
    if (song.endsWith(".pro+")) {
        TEProFile c;
        c.loadEproFile(song);
        loadCompanionLyrics(t, pane, QStringLiteral("epro"), c.GetSongText());
    } else {
        loadCompanionLyrics(t, pane, song, mp3lyrics::readMp3Lyrics(song));
    }
    return textsOf(t);
}

struct AnswerCase {
    const char* name;
    SessionPrompts::Answer answer;
    QStringList fileAfter;      // what the song file holds after the F5
    QStringList timelineAfter;  // what the first window shows
    bool modifiedAfter;
};

const QStringList kOpened{"Старая ", "лирика"};
const QStringList kMine{"Моя ", "разметка"};
const QStringList kTheirs{"Чужая ", "правка"};

const std::vector<AnswerCase> kAnswers = {
    {"Да: overwrite", SessionPrompts::Answer::Yes, kMine, kMine, false},
    {"Нет: read the file again", SessionPrompts::Answer::No, kTheirs, kTheirs, false},
    {"Отмена: nothing saved", SessionPrompts::Answer::Cancel, kTheirs, kMine, true},
};

}  // namespace

class DiskChanges : public ::testing::TestWithParam<bool> {
protected:
    QTemporaryDir dir;
    bool container() const { return GetParam(); }

    // A song holding kOpened, as an MP3 with its tag or as a container.
    QString makeSong() {
        const QByteArray audio = fixtures::mpegFrames(200);
        const LyricTimeline opened = timelineOf({"Старая ", "лирика"}, 1000, 500);
        if (container()) {
            const QString p = dir.filePath("song.pro+");
            saveSongContainer(p, opened, audio, {}, {}, false, QString());
            return p;
        }
        const QString p = dir.filePath("song.mp3");
        EXPECT_TRUE(fixtures::writeFile(p, audio));
        EXPECT_EQ(mp3lyrics::writeMp3Lyrics(p, buildLyricText(opened, false, QString())).status,
                  mp3lyrics::WriteResult::Written);
        return p;
    }
};

// Two windows open the same song and both change its timing. The second one
// saves first; the first one's F5 then asks, and each answer does what it says.
TEST_P(DiskChanges, TheSecondWindowsSaveIsNotOverwrittenSilently) {
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.name);
        const QString song = makeSong();
        Window first(dir.filePath("first.qlyr")), second(dir.filePath("second.qlyr"));
        ASSERT_TRUE(first.session.openSong(song));
        ASSERT_TRUE(second.session.openSong(song));
        ASSERT_EQ(textsOf(first.session.timeline()), kOpened);

        first.session.replaceTimeline(timelineOf({"Моя ", "разметка"}, 1200, 400), "правка");
        second.session.replaceTimeline(timelineOf({"Чужая ", "правка"}, 1300, 300), "правка");
        ASSERT_TRUE(second.session.saveLyricsToSong());
        EXPECT_TRUE(second.prompts.questions.isEmpty()) << "nothing changed under the second window";
        ASSERT_EQ(storedTexts(song), kTheirs);

        first.prompts.answers = {c.answer};
        EXPECT_TRUE(first.session.saveLyricsToSong());
        ASSERT_EQ(first.prompts.questions.size(), 1);
        EXPECT_TRUE(first.prompts.questions[0].contains(song));
        EXPECT_TRUE(first.prompts.errors.isEmpty()) << first.prompts.errors.join('|').toStdString();
        EXPECT_EQ(storedTexts(song), c.fileAfter);
        EXPECT_EQ(textsOf(first.session.timeline()), c.timelineAfter);
        EXPECT_EQ(first.session.modified(), c.modifiedAfter);

        if (c.answer == SessionPrompts::Answer::No) {
            // The work went to the recovery copy, kept for the next start,
            // and is one undo away.
            first.session.waitForRecoveryWrites();
            recovery::Snapshot snap;
            ASSERT_TRUE(recovery::read(first.session.recoveryFilePath, snap));
            EXPECT_EQ(textsOf(snap.timeline), kMine);
            EXPECT_EQ(snap.songPath, song);
            ASSERT_TRUE(first.session.undo());
            EXPECT_EQ(textsOf(first.session.timeline()), kMine);
        }
        if (c.answer == SessionPrompts::Answer::Yes) {
            // Saved over it, the file is what this window knows: no question next time.
            first.session.replaceTimeline(timelineOf({"Ещё ", "раз"}, 900, 100), "правка");
            EXPECT_TRUE(first.session.saveLyricsToSong());
            EXPECT_EQ(first.prompts.questions.size(), 1);
            EXPECT_EQ(storedTexts(song), (QStringList{"Ещё ", "раз"}));
        }
        QFile::remove(first.session.recoveryFilePath);
        QFile::remove(song);
    }
}

// A tool writes the file behind the window's back (as quindo-cli embed or a
// container rewrite does); the window's save asks, and Отмена leaves the
// tool's lyrics. The container save over the open container asks as well.
TEST_P(DiskChanges, AToolsWriteIsNoticedByEverySaveOfTheOpenFile) {
    const QString song = makeSong();
    Window w(dir.filePath("w.qlyr"));
    ASSERT_TRUE(w.session.openSong(song));
    w.session.replaceTimeline(timelineOf({"Моя ", "разметка"}, 1200, 400), "правка");
    const QString theirs = buildLyricText(timelineOf({"Чужая ", "правка"}, 1300, 300), false, QString());
    if (container())
        saveSongTextIntoContainer(song, theirs, QStringLiteral("ЧУЖАЯ ПРАВКА"));
    else
        ASSERT_EQ(mp3lyrics::writeMp3Lyrics(song, theirs).status, mp3lyrics::WriteResult::Written);

    w.prompts.answers = {SessionPrompts::Answer::Cancel};
    EXPECT_TRUE(w.session.saveLyricsToSong());
    EXPECT_EQ(w.prompts.questions.size(), 1);
    EXPECT_EQ(storedTexts(song), kTheirs);
    EXPECT_TRUE(w.session.modified());
    if (container()) {
        w.prompts.answers = {SessionPrompts::Answer::Cancel};
        EXPECT_TRUE(w.session.saveContainer(false));
        EXPECT_EQ(w.prompts.questions.size(), 2);
        EXPECT_EQ(storedTexts(song), kTheirs);
        w.prompts.answers = {SessionPrompts::Answer::Yes};
        EXPECT_TRUE(w.session.saveContainer(false));
        EXPECT_EQ(w.prompts.questions.size(), 3);
        EXPECT_EQ(storedTexts(song), kMine);
    } else {
        w.prompts.answers = {SessionPrompts::Answer::Yes};
        EXPECT_TRUE(w.session.saveLyricsToSong());
        EXPECT_EQ(w.prompts.questions.size(), 2);
        EXPECT_EQ(storedTexts(song), kMine);
    }
    EXPECT_FALSE(w.session.modified());
}

INSTANTIATE_TEST_SUITE_P(SongKinds, DiskChanges, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Container" : "Mp3"; });

// The session's own writes of the file (F8, removing the tag, F5) are not
// changes made elsewhere: the next save asks nothing.
TEST_P(DiskChanges, OwnWritesAskNothing) {
    const QString song = makeSong();
    Window w(dir.filePath("w.qlyr"));
    ASSERT_TRUE(w.session.openSong(song));
    EXPECT_TRUE(w.session.clearLyricsInSong());
    if (!container()) EXPECT_TRUE(w.session.deleteLyricsInSong());
    w.session.replaceTimeline(timelineOf({"Моя ", "разметка"}, 1200, 400), "правка");
    EXPECT_TRUE(w.session.saveLyricsToSong());
    EXPECT_TRUE(w.prompts.questions.isEmpty()) << w.prompts.questions.join('|').toStdString();
    EXPECT_EQ(storedTexts(song), kMine);
}

namespace {

// The commands that remove the lyrics from the open song: what "Да" leaves on
// the timeline and whether the window still has unsaved work.
struct RemovalCase {
    const char* name;
    bool mp3Only;
    std::function<SessionResult(EditorSession&)> run;
    QStringList timelineAfterYes;
    bool modifiedAfterYes;
};

const std::vector<RemovalCase> kRemovals = {
    {"F8", false, [](EditorSession& s) { return s.clearLyricsInSong(); }, {}, false},
    {"removing the tag", true, [](EditorSession& s) { return s.deleteLyricsInSong(); }, kMine, true},
};

}  // namespace

// F8 and the tag removal meet a file changed elsewhere as F5 does: they ask,
// Да removes the lyrics, Нет reads the file again, Отмена changes nothing.
TEST_P(DiskChanges, RemovingLyricsFromAFileChangedElsewhereAsks) {
    const QString theirs = buildLyricText(timelineOf({"Чужая ", "правка"}, 1300, 300), false, QString());
    for (const RemovalCase& command : kRemovals) {
        if (command.mp3Only && container()) continue;
        for (const AnswerCase& c : kAnswers) {
            SCOPED_TRACE(std::string(command.name) + ", " + c.name);
            const QString song = makeSong();
            Window w(dir.filePath("w.qlyr"));
            ASSERT_TRUE(w.session.openSong(song));
            w.session.replaceTimeline(timelineOf({"Моя ", "разметка"}, 1200, 400), "правка");
            if (container())
                saveSongTextIntoContainer(song, theirs, QStringLiteral("ЧУЖАЯ ПРАВКА"));
            else
                ASSERT_EQ(mp3lyrics::writeMp3Lyrics(song, theirs).status, mp3lyrics::WriteResult::Written);

            w.prompts.answers = {c.answer};
            EXPECT_TRUE(command.run(w.session));
            ASSERT_EQ(w.prompts.questions.size(), 1);
            EXPECT_TRUE(w.prompts.questions[0].contains(song));
            EXPECT_TRUE(w.prompts.questions[0].contains(QStringLiteral("удалить из него лирику")));
            EXPECT_TRUE(w.prompts.errors.isEmpty()) << w.prompts.errors.join('|').toStdString();
            const bool yes = c.answer == SessionPrompts::Answer::Yes;
            EXPECT_EQ(storedTexts(song), yes ? QStringList() : kTheirs);
            EXPECT_EQ(textsOf(w.session.timeline()), yes ? command.timelineAfterYes : c.timelineAfter);
            EXPECT_EQ(w.session.modified(), yes ? command.modifiedAfterYes : c.modifiedAfter);
            QFile::remove(w.session.recoveryFilePath);
            QFile::remove(song);
        }
    }
}
