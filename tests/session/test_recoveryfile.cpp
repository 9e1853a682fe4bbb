// The recovery file of unsaved timing work: what it holds, what the reader
// refuses, and when it is offered back.
#include "eprofile.h"
#include "lyricfile.h"
#include "mp3lyrics.h"
#include "recoveryfile.h"

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a timeline from (text, begin, end) triples in the given order, so a case can give each
// syllable its own end time; for example {"вет ", 1400, 1900} is a syllable that lasts 500.
LyricTimeline timelineOf(std::initializer_list<std::tuple<const char*, uint32_t, uint32_t>> syls) {
    LyricTimeline t;
    for (auto [text, beg, end] : syls) t.appendLyric(QString::fromUtf8(text), beg, end);
    return t;
}

// Writes the whole byte array in one call. A failed ASSERT here returns from this helper only, so
// the calling lambda goes on and returns its path with the file missing or short.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

TEST(RecoveryFile, HoldsTheSongPathTheTimeAndTheTimedLyrics) {
    // A fixed UTC moment with 250 ms, so the round trip is shown to keep the milliseconds and the
    // zone as well as the date and time.
    const QDateTime when = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 15, 250), Qt::UTC);
    struct Case {
        const char* name;
        QString song;
        LyricTimeline timeline;
        QStringList texts;
        std::vector<std::pair<uint32_t, uint32_t>> times;
    } cases[] = {
        {"empty timeline", QStringLiteral("/home/a/песня.mp3"), LyricTimeline{}, {}, {}},
        {"lines, words and end times",
         QStringLiteral("/tmp/Мелодия 1.kar"),
         timelineOf({{"/при", 1000, 1000}, {"вет ", 1400, 1900}, {"/мир", 2500, 2500}}),
         // The text's own rule: the first syllable loses its line mark.
         {"при", "вет ", "/мир"},
         {{1000, 1000}, {1400, 1900}, {2500, 2500}}},
        {"no song", QString(), timelineOf({{"a", 5, 5}}), {"a"}, {{5, 5}}},
    };
    // Each case goes through buildBytes and then parseBytes. The snapshot must give back the song
    // path, the time and every syllable's text, start and end, in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = recovery::buildBytes(c.song, when, c.timeline);
        recovery::Snapshot s;
        ASSERT_TRUE(recovery::parseBytes(bytes, s));
        EXPECT_EQ(s.songPath, c.song);
        EXPECT_EQ(s.written, when);
        // Texts and times are gathered into whole lists, so a failure prints the full sequence
        // rather than the first differing syllable.
        QStringList texts;
        std::vector<std::pair<uint32_t, uint32_t>> times;
        for (const TMyLyric& l : s.timeline.arrLyric) {
            texts << l.lyric;
            times.emplace_back(l.timeBeg, l.timeEnd);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(times, c.times);
    }
}

TEST(RecoveryFile, TheReaderRefusesAnythingIncomplete) {
    const QDateTime when = QDateTime::currentDateTimeUtc();
    const QByteArray good =
        recovery::buildBytes(QStringLiteral("/s.mp3"), when, timelineOf({{"a", 5, 5}, {"b", 9, 9}}));
    recovery::Snapshot s;
    ASSERT_TRUE(recovery::parseBytes(good, s));
    // Offset of the first byte after the blank line that closes the header. Cutting at bodyAt - 2
    // keeps the header's last line but drops the closing CRLF, so the header never ends.
    const qsizetype bodyAt = good.indexOf("\r\n\r\n") + 4;
    // Keeps everything up to and including the CRLF before the first "5=" syllable line. The loop
    // runs k = 0..kMaxSyllables, so it appends kMaxSyllables + 1 lines, one more than a timeline
    // holds.
    QByteArray tooMany = good.left(good.indexOf("\r\n5=") + 2);
    for (int k = 0; k <= LyricTimeline::kMaxSyllables; ++k) tooMany += "5=x\r\n";
    const QByteArray cases[] = {
        QByteArray(),
        good.left(10),          // inside the first line
        good.left(bodyAt - 2),  // the header never ends
        QByteArray(good).replace("QUINDO-RECOVERY 1", "QUINDO-RECOVERY 2"),
        QByteArray(good).replace("written=", "writen="),
        QByteArray(good).replace("song=", "sing="),
        QByteArray(good).replace(when.toString(Qt::ISODateWithMs).toUtf8(), "yesterday"),
        QByteArray(good).replace("ver=02", "ver=03"),  // a lyric text this build cannot read
        good.left(bodyAt) + QByteArray("\xff\xfe garbage", 10),
        tooMany,  // more syllables than a timeline holds
    };
    // Each bad input must be refused, and the output must keep the sentinel path. This shows that
    // parseBytes writes nothing into the snapshot when it fails partway.
    int i = 0;
    for (const QByteArray& bad : cases) {
        SCOPED_TRACE(i++);
        recovery::Snapshot out;
        out.songPath = QStringLiteral("untouched");
        EXPECT_FALSE(recovery::parseBytes(bad, out));
        EXPECT_EQ(out.songPath, QStringLiteral("untouched"));
    }
}

TEST(RecoveryFile, WrittenAtomicallyAndReadBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither data nor sub exists yet in the fresh temporary folder, so write has to create both
    // levels before the file can appear.
    const QString path = dir.filePath(QStringLiteral("data/sub/recovery.qlyr"));  // folders are made
    const QByteArray bytes =
        recovery::buildBytes(QStringLiteral("/s.mp3"), QDateTime::currentDateTimeUtc(), timelineOf({{"a", 5, 5}}));
    QString error;
    // The error text is streamed into the failure message, so a refused write says why.
    ASSERT_TRUE(recovery::write(path, bytes, &error)) << error.toStdString();
    recovery::Snapshot s;
    ASSERT_TRUE(recovery::read(path, s));
    EXPECT_EQ(s.timeline.countLyric(), 1);
    // Nothing else is left in the folder (no temporary beside it).
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("data/sub"))).entryList(QDir::Files), QStringList{"recovery.qlyr"});
}

// The offer compares what the recovery file holds with what the song's files
// hold; the files' times play no part.
TEST(RecoveryFile, OfferedWhenTheSongsFilesHoldOtherLyricsOrTheSongHasMoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // work and other differ only in the second syllable's start (1500 against 1600). A text built
    // from other therefore never equals one built from work.
    const LyricTimeline work = timelineOf({{"/Раз ", 1000, 1400}, {"два", 1500, 1900}});
    const LyricTimeline other = timelineOf({{"/Раз ", 1000, 1400}, {"два", 1600, 1900}});
    // The lyrics stored in every case are built from a timeline by this one builder with the same
    // arguments, so equal timelines give equal texts.
    auto text = [](LyricTimeline t) { return buildLyricText(t, false, QString()); };
    const QByteArray audio(4000, 'a');
    // An hour ahead, so the song file looks newer than the snapshot. The case still expects
    // WithSong because its lyrics differ, which shows that file times play no part.
    const QDateTime future = QDateTime::currentDateTimeUtc().addSecs(3600);
    struct Case {
        const char* name;
        std::function<QString(const QString& base)> make;  // builds the song's files, gives the song path
        recovery::Offer::Kind kind;
    };
    const std::vector<Case> cases = {
        {"same lyrics inside the song",
         [&](const QString& b) {
             writeBytes(b + ".mp3", audio);
             mp3lyrics::writeMp3Lyrics(b + ".mp3", text(work));
             return b + ".mp3";
         },
         recovery::Offer::Discard},
        {"other lyrics inside the song, newer file time",
         [&](const QString& b) {
             writeBytes(b + ".mp3", audio);
             mp3lyrics::writeMp3Lyrics(b + ".mp3", text(other));
             QFile f(b + ".mp3");
             // QFileDevice::setFileTime works only on an open file, hence the ReadWrite open just
             // before it.
             f.open(QIODevice::ReadWrite);
             f.setFileTime(future, QFileDevice::FileModificationTime);
             return b + ".mp3";
         },
         recovery::Offer::WithSong},
        {"no lyrics saved anywhere",
         [&](const QString& b) {
             writeBytes(b + ".mp3", audio);
             return b + ".mp3";
         },
         recovery::Offer::WithSong},
        {"same lyrics in the lyric file beside it",
         [&](const QString& b) {
             writeBytes(b + ".mp3", audio);
             // The lyric file's extension is in capitals, and the case still expects Discard. The
             // match is therefore found beside the song whatever the letter case of the extension.
             writeBytes(b + ".ELYR", text(work).toUtf8());
             return b + ".mp3";
         },
         recovery::Offer::Discard},
        {"same song text in a container",
         [&](const QString& b) {
             LyricTimeline t = work;
             saveSongContainer(b + ".pro+", t, audio, {}, {}, false, QString());
             return b + ".pro+";
         },
         recovery::Offer::Discard},
        {"song moved away", [&](const QString& b) { return b + ".mp3"; }, recovery::Offer::WithoutSong},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recovery::Snapshot s;
        // Each case gets its own base name (song0, song1, and so on), so files made by one case
        // never answer another case's lookup.
        s.songPath = c.make(dir.filePath(QStringLiteral("song%1").arg(n++)));
        // A minute in the past, so the snapshot is older than any file the case has just written.
        s.written = QDateTime::currentDateTimeUtc().addSecs(-60);
        // The snapshot as the reader gives it back.
        ASSERT_TRUE(recovery::parseBytes(recovery::buildBytes(s.songPath, s.written, work), s));
        const recovery::Offer o = recovery::decideOffer(s);
        EXPECT_EQ(o.kind, c.kind);
        // Every kind that offers recovery carries a question that opens with the fixed prompt and
        // names the song's file.
        if (o.kind != recovery::Offer::Discard) {
            EXPECT_TRUE(o.question.startsWith(QStringLiteral("Восстановить несохранённую лирику?")));
            EXPECT_TRUE(o.question.contains(QFileInfo(s.songPath).fileName()));
        }
        // The not-found phrase appears exactly when the kind is WithoutSong. In that case the full
        // path is given, not only the file name.
        EXPECT_EQ(o.question.contains(QStringLiteral("Файл песни не найден")), o.kind == recovery::Offer::WithoutSong);
        if (o.kind == recovery::Offer::WithoutSong) EXPECT_TRUE(o.question.contains(s.songPath));
    }
}
