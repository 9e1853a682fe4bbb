// Lyrics in both tags of an MP3 written in one rewrite: mutagen (Python)
// reads back the SYLT and USLT frames; the audio bytes stay as they were; a
// song whose only lyrics are a SYLT frame (written by mutagen) opens with them.
#include "fileio.h"
#include "id3lyrics.h"
#include "lyricfile.h"
#include "lyrics3tag.h"
#include "lyrictimeline.h"
#include "mp3lyrics.h"
#include "songlyrictags.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

// Lets gtest print a QString in failure messages as quoted text instead of its object bytes.
// Argument-dependent lookup finds it because QString lives in the global namespace.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// An empty array stands for a file that cannot be opened. A missing file then compares unequal to
// real contents instead of stopping the test here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns true only when the process starts, ends within 60 seconds on its own and exits with code
// 0. Stdout is handed back only in that case.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

// Runs the test script's read mode on the file and parses its stdout as one JSON object. Any
// failure gives an empty object, whose lookups yield an empty string, 0 or an empty array, so the
// checks fail instead of crashing.
QJsonObject mutagenRead(const QString& path) {
    QByteArray out;
    if (!run(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(QUINDO_TEST_SCRIPTS "/id3_sylt.py"), QStringLiteral("read"), path}, &out))
        return {};
    return QJsonDocument::fromJson(out).object();
}

// Nine syllables in two lines, with a slash opening each line. Begin and end start out equal, and
// calcEndTimes(false) then derives the end times.
LyricTimeline song() {
    LyricTimeline tl;
    const std::pair<const char*, uint32_t> es[] = {{"/Ка", 1230},  {"ра", 1500}, {"о", 1810},
                                                   {"ке ", 2100},  {"по", 2700}, {"ём", 3000},
                                                   {"/Мы ", 5000}, {"по", 5330}, {"ём", 5600}};
    for (const auto& [t, ms] : es) tl.appendLyric(QString::fromUtf8(t), ms, ms);
    tl.calcEndTimes(false);
    return tl;
}

class SongTags : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Skips rather than fails where python3 or its mutagen module is missing, since every
        // frame check reads through it. sox and lame are still required.
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")) ||
            !run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import mutagen")}))
            GTEST_SKIP() << "python3-mutagen is not installed";
        // Two seconds of a tone, MP3 with an ID3v2 tag (a title) from lame.
        const QString wav = dir_.filePath(QStringLiteral("tone.wav"));
        mp3_ = dir_.filePath(QStringLiteral("song.mp3"));
        // sox makes two seconds of a 440 Hz mono tone at 44.1 kHz. lame encodes it with only an
        // ID3v2 tag, so the file has no tail yet.
        ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"),
                                                QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")}));
        ASSERT_TRUE(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--id3v2-only"),
                                                 QStringLiteral("--tt"), QStringLiteral("Title"), wav, mp3_}));
        original_ = readAll(mp3_);
        const QJsonObject before = mutagenRead(mp3_);
        ASSERT_EQ(before.value(u"title").toString(), QStringLiteral("Title"));
        // The audio is everything after the size mutagen reports. More than 10000 bytes shows the
        // encoders produced real frames.
        originalAudio_ = original_.mid(before.value(u"size").toInt());
        ASSERT_GT(originalAudio_.size(), 10000);
    }
    // The audio bytes of the file now: after the ID3v2 tag mutagen measures,
    // before the Lyrics3 block and ID3v1 tag.
    QByteArray audioNow() {
        const QByteArray now = readAll(mp3_);
        const lyrics3::TagTail t = lyrics3::locateTail(now);
        const int start = mutagenRead(mp3_).value(u"size").toInt();
        // Takes the bytes from the end of the ID3v2 tag, which may have grown, up to where
        // locateTail finds the Lyrics3 block or ID3v1 tag. A rewrite that only moved the audio
        // still compares equal, while one that changed it does not.
        return now.mid(start, t.tailStart - start);
    }
    QTemporaryDir dir_;
    QString mp3_;
    QByteArray original_, originalAudio_;
};

TEST_F(SongTags, F5WritesSyltUsltAndLyrics3InOneFileWithTheAudioUntouched) {
    const LyricTimeline tl = song();
    const QString text = buildLyricText(tl, false, QString());
    // Passing the timeline asks for ID3v2 frames as well as the Lyrics3 block. With nullptr only
    // the Lyrics3 block changes, as the next test shows.
    const mp3lyrics::WriteResult r = songtags::writeSongLyrics(mp3_, text, &tl);
    ASSERT_EQ(r.status, mp3lyrics::WriteResult::Written) << r.error.toStdString();

    const QJsonObject tag = mutagenRead(mp3_);
    EXPECT_EQ(tag.value(u"title").toString(), QStringLiteral("Title"));  // other frames kept
    const QJsonArray sylt = tag.value(u"sylt").toArray();
    ASSERT_EQ(sylt.size(), 1);
    const QJsonObject frame = sylt[0].toObject();
    EXPECT_EQ(frame.value(u"format").toInt(), 2);  // milliseconds
    EXPECT_EQ(frame.value(u"type").toInt(), 1);    // lyrics
    EXPECT_EQ(frame.value(u"lang").toString(), QStringLiteral("rus"));
    const QJsonArray entries = frame.value(u"text").toArray();
    // The SYLT text moves a syllable's trailing space to the front of the next one and turns each
    // slash but the first into a line break. For example, "ке " then "по" become "ке" and " по",
    // and "/Мы " becomes "\nМы".
    const QStringList texts{"Ка", "ра", "о", "ке", " по", "ём", "\nМы", " по", "ём"};
    ASSERT_EQ(entries.size(), tl.countLyric());
    for (int i = 0; i < tl.countLyric(); ++i) {
        EXPECT_EQ(entries[i].toArray()[0].toString(), texts[i]) << i;
        EXPECT_EQ(entries[i].toArray()[1].toInt(), int(tl[i].timeBeg)) << i;
    }
    // USLT holds the plain text of the same lines, without times or slashes.
    EXPECT_EQ(tag.value(u"uslt").toArray().first().toString(), QStringLiteral("Караоке поём\nМы поём"));
    // The Lyrics3 block reads back as before, the audio is byte for byte the same.
    EXPECT_EQ(mp3lyrics::readMp3Lyrics(mp3_), text);
    EXPECT_EQ(audioNow(), originalAudio_);

    // Saving again replaces the frames (one SYLT, one USLT); an empty timeline
    // (F8) removes them and leaves the title.
    LyricTimeline shorter;
    // Keeps all but the last syllable, so one frame with 8 entries shows the old frame was
    // replaced, not kept beside the new one.
    for (int i = 0; i + 1 < tl.countLyric(); ++i) shorter.appendLyric(tl[i].lyric, tl[i].timeBeg, tl[i].timeEnd);
    ASSERT_EQ(songtags::writeSongLyrics(mp3_, buildLyricText(shorter, false, QString()), &shorter).status,
              mp3lyrics::WriteResult::Written);
    EXPECT_EQ(mutagenRead(mp3_).value(u"sylt").toArray().size(), 1);
    EXPECT_EQ(mutagenRead(mp3_).value(u"sylt").toArray()[0].toObject().value(u"text").toArray().size(), 8);
    EXPECT_EQ(mutagenRead(mp3_).value(u"uslt").toArray().size(), 1);
    const LyricTimeline none;
    // An empty text with an empty timeline clears both frames and the Lyrics3 lyrics, while the
    // audio still compares equal.
    ASSERT_EQ(songtags::writeSongLyrics(mp3_, QString(), &none).status, mp3lyrics::WriteResult::Written);
    const QJsonObject cleared = mutagenRead(mp3_);
    EXPECT_TRUE(cleared.value(u"sylt").toArray().isEmpty());
    EXPECT_TRUE(cleared.value(u"uslt").toArray().isEmpty());
    EXPECT_EQ(cleared.value(u"title").toString(), QStringLiteral("Title"));
    EXPECT_EQ(audioNow(), originalAudio_);
    EXPECT_TRUE(mp3lyrics::readMp3Lyrics(mp3_).isEmpty());
}

TEST_F(SongTags, WithoutTheId3OptionOnlyTheLyrics3TagChanges) {
    const LyricTimeline tl = song();
    ASSERT_EQ(songtags::writeSongLyrics(mp3_, buildLyricText(tl, false, QString()), nullptr).status,
              mp3lyrics::WriteResult::Written);
    const QByteArray now = readAll(mp3_);
    // startsWith holds only if every original byte, ID3v2 tag included, stays in place and the
    // Lyrics3 data goes after them.
    EXPECT_TRUE(now.startsWith(original_));  // head and audio as they were, the tail appended
    EXPECT_TRUE(mutagenRead(mp3_).value(u"sylt").toArray().isEmpty());
}

TEST_F(SongTags, ASongWithOnlyASyltFrameOpensWithItsTimeline) {
    // The script's write mode gives the song a SYLT frame and no Lyrics3 lyrics, so readSongLyrics
    // must build its text from the frame.
    ASSERT_TRUE(run(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(QUINDO_TEST_SCRIPTS "/id3_sylt.py"), QStringLiteral("write"), mp3_}));
    const QString text = songtags::readSongLyrics(mp3_);
    ASSERT_FALSE(text.isEmpty());
    LyricTimeline tl;
    ASSERT_TRUE(loadLyricText(tl, mp3_, text));
    const std::pair<const char*, uint32_t> want[] = {
        {"Ой ", 1500}, {"то", 1820}, {"/не ", 4000}, {"ве", 4410}, {"чер", 4700}};
    ASSERT_EQ(tl.countLyric(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tl[i].lyric, QString::fromUtf8(want[i].first)) << i;
        EXPECT_EQ(tl[i].timeBeg, want[i].second) << i;
    }
    // Lyrics3 lyrics, when present, win over the frame.
    const LyricTimeline other = song();
    // writeMp3Lyrics writes only the Lyrics3 block and leaves the SYLT frame in place. The
    // equality that follows shows which source is read first.
    ASSERT_EQ(mp3lyrics::writeMp3Lyrics(mp3_, buildLyricText(other, false, QString())).status,
              mp3lyrics::WriteResult::Written);
    EXPECT_EQ(songtags::readSongLyrics(mp3_), buildLyricText(other, false, QString()));
}

TEST_F(SongTags, ADamagedId3v2SizeIsRefusedAndTheFileKept) {
    QByteArray bad = original_;
    // Byte 6 is the most significant of the four synchsafe size bytes in the ID3v2 header, each
    // holding 7 bits. Setting it to 0x7F adds 127 × 2^21 bytes, far past the file's end.
    bad[6] = 0x7F;  // the tag claims 256 MB
    QFile f(mp3_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bad);
    f.close();
    const LyricTimeline tl = song();
    const mp3lyrics::WriteResult r = songtags::writeSongLyrics(mp3_, buildLyricText(tl, false, QString()), &tl);
    EXPECT_EQ(r.status, mp3lyrics::WriteResult::Failed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("ID3v2"))) << r.error.toStdString();
    // The write is refused before anything is written, so the file keeps the damaged bytes
    // exactly.
    EXPECT_EQ(readAll(mp3_), bad);
    // The two files are tone.wav and song.mp3, so a failed write leaves no temporary copy behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2);  // no new file left beside it
}

}  // namespace
