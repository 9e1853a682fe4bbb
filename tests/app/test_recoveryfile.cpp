// The recovery file of unsaved timing work: what it holds, what the reader
// refuses, and when it counts as newer than the song's saved lyrics.
#include "recoveryfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

LyricTimeline timelineOf(std::initializer_list<std::tuple<const char*, uint32_t, uint32_t>> syls) {
    LyricTimeline t;
    for (auto [text, beg, end] : syls) t.appendLyric(QString::fromUtf8(text), beg, end);
    return t;
}

void touch(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();  // the close of a written file would stamp it again
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

TEST(RecoveryFile, HoldsTheSongPathTheTimeAndTheTimedLyrics) {
    const QDateTime when = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 15, 250), Qt::UTC);
    struct Case {
        const char* name;
        QString song;
        LyricTimeline timeline;
        QStringList texts;
        std::vector<std::pair<uint32_t, uint32_t>> times;
    } cases[] = {
        {"empty timeline", QStringLiteral("/home/a/песня.mp3"), LyricTimeline{}, {}, {}},
        {"lines, words and end times", QStringLiteral("/tmp/Мелодия 1.kar"),
         timelineOf({{"/при", 1000, 1000}, {"вет ", 1400, 1900}, {"/мир", 2500, 2500}}),
         // The text's own rule: the first syllable loses its line mark.
         {"при", "вет ", "/мир"}, {{1000, 1000}, {1400, 1900}, {2500, 2500}}},
        {"no song", QString(), timelineOf({{"a", 5, 5}}), {"a"}, {{5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = recovery::buildBytes(c.song, when, c.timeline);
        recovery::Snapshot s;
        ASSERT_TRUE(recovery::parseBytes(bytes, s));
        EXPECT_EQ(s.songPath, c.song);
        EXPECT_EQ(s.written, when);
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
    const QByteArray good = recovery::buildBytes(QStringLiteral("/s.mp3"), when, timelineOf({{"a", 5, 5}, {"b", 9, 9}}));
    recovery::Snapshot s;
    ASSERT_TRUE(recovery::parseBytes(good, s));
    const qsizetype bodyAt = good.indexOf("\r\n\r\n") + 4;
    const QByteArray cases[] = {
        QByteArray(),
        good.left(10),                                  // inside the first line
        good.left(bodyAt - 2),                          // the header never ends
        QByteArray(good).replace("QUINDO-RECOVERY 1", "QUINDO-RECOVERY 2"),
        QByteArray(good).replace("written=", "writen="),
        QByteArray(good).replace("song=", "sing="),
        QByteArray(good).replace(when.toString(Qt::ISODateWithMs).toUtf8(), "yesterday"),
        QByteArray(good).replace("ver=02", "ver=03"),    // a lyric text this build cannot read
        good.left(bodyAt) + QByteArray("\xff\xfe garbage", 10),
    };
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
    const QString path = dir.filePath(QStringLiteral("data/sub/recovery.qlyr"));  // folders are made
    const QByteArray bytes = recovery::buildBytes(QStringLiteral("/s.mp3"), QDateTime::currentDateTimeUtc(),
                                                  timelineOf({{"a", 5, 5}}));
    QString error;
    ASSERT_TRUE(recovery::write(path, bytes, &error)) << error.toStdString();
    recovery::Snapshot s;
    ASSERT_TRUE(recovery::read(path, s));
    EXPECT_EQ(s.timeline.countLyric(), 1);
    // Nothing else is left in the folder (no temporary beside it).
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("data/sub"))).entryList(QDir::Files), QStringList{"recovery.qlyr"});
}

TEST(RecoveryFile, NewerThanTheSongsSavedLyrics) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime t0 = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* name;
        int songAge, lyricAge;  // minutes after t0 when written; -1: no such file
        int recoveryAt;         // minutes after t0
        bool newer;
    } cases[] = {
        {"after the song file", 0, -1, 5, true},
        {"before the song file", 10, -1, 5, false},
        {"after the song but before its lyric file", 0, 10, 5, false},
        {"after both", 0, 3, 5, true},
        {"no song on disk", -1, -1, 5, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString song = dir.filePath(QStringLiteral("song%1.mp3").arg(n));
        const QString lyric = dir.filePath(QStringLiteral("song%1.elyr").arg(n++));
        if (c.songAge >= 0) touch(song, t0.addSecs(c.songAge * 60));
        if (c.lyricAge >= 0) touch(lyric, t0.addSecs(c.lyricAge * 60));
        recovery::Snapshot s;
        s.songPath = song;
        s.written = t0.addSecs(c.recoveryAt * 60);
        EXPECT_EQ(recovery::newerThanSaved(s), c.newer);
    }
}
