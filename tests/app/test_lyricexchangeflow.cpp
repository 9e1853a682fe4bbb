// Export of lyric files of other programs from the editor's timeline, without a
// window (import is a command of the editing session).
#include "cp1251.h"
#include "editorstate.h"
#include "lyricexchangeflow.h"
#include "lyricformats.h"
#include "settings.h"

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
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    EditorState st;
};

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
