// Export and import of lyric files of other programs in the editor, without a
// window: the timeline, the text pane and the undo history.
#include "cp1251.h"
#include "editorstate.h"
#include "lyricexchangeflow.h"
#include "lyricformats.h"
#include "settings.h"
#include "textlines.h"
#include "timelinehistory.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lyricformats;

namespace {

QByteArray readFile(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& p, const QByteArray& b) {
    QFile f(p);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

class LyricExchangeFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        st.lyrics.appendLyric(QStringLiteral("/old "), 500, 500);
        st.lyrics.appendLyric(QStringLiteral("line"), 900, 900);
        st.lyrics.calcEndTimes(false);
        st.blockBegin = 0;
        st.blockEnd = 1;
        m.setText(QStringLiteral("old line"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    EditorState st;
    StringListLines m;
    TimelineHistory history{st};
};

TEST_F(LyricExchangeFlow, ImportIsOneUndoableStepAndRebuildsTheTextPane) {
    const LyricTimeline before = st.lyrics;
    ASSERT_TRUE(writeFile(path("in.vtt"), "WEBVTT\n\n00:01.000 --> 00:03.000\nПри<00:01.400>вет <00:02.000>мир\n\n"
                                           "00:04.000 --> 00:05.000\nДом\n"));
    QString error;
    ASSERT_TRUE(lyricexchange::importIntoEditor(st, m, history, path("in.vtt"), &error)) << error.toStdString();
    ASSERT_EQ(st.lyrics.countLyric(), 4);
    EXPECT_EQ(st.lyrics[0].lyric, QStringLiteral("/При"));
    EXPECT_EQ(st.lyrics[1].lyric, QStringLiteral("вет "));
    EXPECT_EQ(st.lyrics[1].timeBeg, 1400u);
    EXPECT_EQ(st.lyrics[3].lyric, QStringLiteral("/Дом"));
    EXPECT_EQ(m.lines(), (QStringList{QStringLiteral("Привет мир"), QStringLiteral("Дом")}));
    EXPECT_EQ(st.blockBegin, -1);
    EXPECT_EQ(st.blockEnd, -1);
    EXPECT_TRUE(history.modified());
    EXPECT_EQ(history.undoCount(), 1);
    EXPECT_EQ(history.undoLabel(), lyricexchange::kImportStepLabel);
    const LyricTimeline imported = st.lyrics;
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(st.lyrics, before);
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(st.lyrics, imported);
}

TEST_F(LyricExchangeFlow, AFileThatCannotBeReadChangesNothing) {
    const LyricTimeline before = st.lyrics;
    ASSERT_TRUE(writeFile(path("bad.ass"), "[Events]\nDialogue: 0,0:00:01.00\n"));
    for (const char* name : {"bad.ass", "missing.srt", "song.mp3"}) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(lyricexchange::importIntoEditor(st, m, history, path(name), &error));
        EXPECT_TRUE(error.contains(path(name))) << error.toStdString();
        EXPECT_EQ(st.lyrics, before);
        EXPECT_EQ(m.text(), QStringLiteral("old line"));
        EXPECT_EQ(history.undoCount(), 0);
        EXPECT_EQ(st.blockBegin, 0);
    }
}

TEST_F(LyricExchangeFlow, ExportTakesTheSongsTagAndTheVideoSettings) {
    // An MP3 whose ID3v1 tag names the song (code page 1251).
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    const QByteArray title = cp1251::encode(QStringLiteral("Песня"));
    tag.replace(3, title.size(), title);
    tag.replace(33, 4, "Band");
    tag[127] = char(255);
    st.songFileName = path("song.mp3");
    ASSERT_TRUE(writeFile(st.songFileName, QByteArray(4000, '\0') + tag));
    st.songLength = 125000;
    Settings s;
    s.VideoFontName = QStringLiteral("DejaVu Sans");
    s.VideoBoldText = 0;
    s.VideoColorText = 0x00FF00;       // green still to sing
    s.VideoColorPaintText = 0x0000FF;  // red when sung
    s.VideoColorBorder = 0x123456;
    QString error;
    ASSERT_TRUE(lyricexchange::exportFromEditor(st, s, path("out.lrc"), LyricFormat::Lrc, &error)) << error.toStdString();
    const LyricDocument lrc = readLrc(readFile(path("out.lrc")));
    EXPECT_EQ(lrc.meta.title, QStringLiteral("Песня"));
    EXPECT_EQ(lrc.meta.artist, QStringLiteral("Band"));
    EXPECT_EQ(lrc.meta.lengthMs, 125000u);
    ASSERT_EQ(lrc.lines.size(), 1u);
    EXPECT_EQ(lrc.lines[0].text(), QStringLiteral("old line"));
    ASSERT_TRUE(lyricexchange::exportFromEditor(st, s, path("out.ass"), LyricFormat::Ass, &error));
    EXPECT_TRUE(readFile(path("out.ass")).contains("Style: Karaoke,DejaVu Sans,48,&H000000FF,&H0000FF00,&H00123456,"));
    EXPECT_TRUE(readFile(path("out.ass")).contains(",0,0,0,0,100,100,"));  // not bold
}

TEST_F(LyricExchangeFlow, ExportFailuresSayWhy) {
    Settings s;
    QString error;
    EXPECT_FALSE(lyricexchange::exportFromEditor(st, s, path("no/such/folder/out.srt"), LyricFormat::Srt, &error));
    EXPECT_TRUE(error.contains(path("no/such/folder/out.srt")));
    st.lyrics.clearLyric();
    EXPECT_FALSE(lyricexchange::exportFromEditor(st, s, path("empty.srt"), LyricFormat::Srt, &error));
    EXPECT_EQ(error, QStringLiteral("Нет лирики для экспорта"));
    EXPECT_FALSE(QFile::exists(path("empty.srt")));
}

}  // namespace
