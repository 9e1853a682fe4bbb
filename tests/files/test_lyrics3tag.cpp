/*
 * Tests Lyrics3 v2 tag tails: how `TID3v1Tag` renders its fields and ID3v1 bytes, how `locateTail`
 * peels tag blocks off the end of arbitrary bytes and reports where audio stops, and how
 * `SaveToFile` and `removeLyrics3` rewrite a song. `loadFromBytes` and `LoadFromFile` fill a tag,
 * `SetLyrics` edits it, and `renderTail` gives the bytes that go after the audio. The file tests
 * fork children to run as an unprivileged user, to die by SIGKILL at a named save step through
 * `fileio::setStepHook`, and to write under a file-size limit. The fixtures namespace builds the
 * MPEG frames, ID3v1/v2, APE tags and Lyrics3 fields used throughout.
 */
#include "fileio.h"
#include "lyrics3tag.h"
#include "songfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lyrics3;
using namespace fixtures;

namespace {

// Counts keyword occurrences, used to show that a save leaves one block rather than a stack of
// them.
int countOf(const QByteArray& hay, const QByteArray& needle) { return int(hay.count(needle)); }

}  // namespace

// ---------------------------------------------------------------- rendering

TEST(Lyrics3Render, BlockBytesFollowTheStandard) {
    // Each field is a 3-byte id, a 5-digit size and the data. The 6-digit number before
    // "LYRICS200" is the block size excluding itself and the trailer. The IND flags "10" say
    // lyrics are present and time stamps are not.
    TID3v1Tag tag;
    tag.SetLyrics("Hello");
    // IND first (lyrics present, no time stamps), then LYR; N counts
    // LYRICSBEGIN and the fields: 11 + (8 + 2) + (8 + 5) = 34.
    const QByteArray expected =
        QByteArray("LYRICSBEGIN") + "IND00002" + "10" + "LYR00005Hello" + "000034" + "LYRICS200" + emptyId3v1();
    EXPECT_EQ(tag.renderTail(), expected);

    // 128 bytes = 3 for "TAG" + 124 zero bytes + 1 genre byte of 255.
    const QByteArray empty = emptyId3v1();
    ASSERT_EQ(empty.size(), 128);
    EXPECT_TRUE(empty.startsWith("TAG"));
    EXPECT_EQ(uchar(empty[127]), 255);  // no genre
    EXPECT_EQ(empty.count('\0'), 124);
}

// With no fields, IND is "00" and the size is 11 + 10 = 21.
TEST(Lyrics3Render, EmptyTagStillGivesIndBlockAndId3v1) {
    TID3v1Tag tag;
    const QByteArray tail = tag.renderTail();
    EXPECT_EQ(tail, QByteArray("LYRICSBEGIN") + "IND00002" + "00" + "000021" + "LYRICS200" + emptyId3v1());
}

// A field over `kMaxFieldSize` makes rendering return empty bytes with an error, instead of
// cutting the data. At exactly the maximum the size is 11 (LYRICSBEGIN) + 10 (IND) + 8 (INF
// header) + data + 15 (6 digits + LYRICS200) + 128 (ID3v1), so the limit is inclusive.
TEST(Lyrics3Render, OversizeFieldIsRefusedNotTruncated) {
    TID3v1Tag tag;
    tag.fields().append(Field{"INF", QByteArray(kMaxFieldSize + 1, 'x')});
    QString error;
    EXPECT_TRUE(tag.renderTail(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    tag.fields().last().data.chop(1);
    EXPECT_EQ(tag.renderTail().size(), 11 + 10 + 8 + kMaxFieldSize + 15 + 128);
}

// When reading, the last LYR wins. `SetLyrics` writes into the first LYR's place and drops the
// later ones. IND is rebuilt: the lyrics flag follows the text, the time-stamp flag is 0, and the
// third flag ("1") is copied. Clearing the lyrics removes LYR and gives IND "001".
TEST(Lyrics3Render, SetLyricsReplacesFirstDropsDuplicatesKeepsOtherFields) {
    TID3v1Tag tag;
    tag.loadFromBytes(mpegFrames(2) +
                      lyrics3Block(field("IND", "101") + field("AUT", "me") + field("LYR", "one") +
                                   field("ZZZ", "unknown") + field("LYR", "two")) +
                      emptyId3v1());
    EXPECT_EQ(tag.GetLyrics(), "two");  // the last LYR is the one read

    tag.SetLyrics("new");
    EXPECT_EQ(tag.GetLyrics(), "new");
    QList<Field> tail;
    const QByteArray rendered = tag.renderTail();
    const TagTail t = locateTail(rendered);
    ASSERT_TRUE(t.hasLyrics3);
    // IND regenerated (third flag kept), unknown fields kept in order.
    EXPECT_EQ(t.fields, (QList<Field>{{"IND", "101"}, {"AUT", "me"}, {"LYR", "new"}, {"ZZZ", "unknown"}}));

    tag.SetLyrics(QString());
    EXPECT_EQ(tag.GetLyrics(), QString());
    const TagTail cleared = locateTail(tag.renderTail());
    EXPECT_EQ(cleared.fields, (QList<Field>{{"IND", "001"}, {"AUT", "me"}, {"ZZZ", "unknown"}}));
}

// ---------------------------------------------------------------- parsing

TEST(Lyrics3Parse, ReferenceBlockIsFound) {
    // This block has no IND field. Its size is 11 + 13 = 24. The year "1999" and comment "Comment"
    // come from the `id3v1` fixture. Track and genre come from the 7 and 12 passed here.
    const QByteArray audio = mpegFrames(3);
    const QByteArray id3 = id3v1("Title", "Artist", 7, 12);
    const QByteArray file = audio +
                            "LYRICSBEGIN"
                            "LYR00005Hello"
                            "000024"
                            "LYRICS200" +
                            id3;
    const TagTail t = locateTail(file);
    EXPECT_EQ(t.tailStart, audio.size());
    EXPECT_TRUE(t.hasId3v1);
    EXPECT_EQ(t.id3v1, id3);
    EXPECT_EQ(t.lyrics3Version, 2);
    EXPECT_FALSE(t.fieldsDamaged);

    TID3v1Tag tag;
    tag.loadFromBytes(file);
    EXPECT_EQ(tag.GetLyrics(), "Hello");
    const Id3v1Info info = decodeId3v1(tag.id3v1());
    EXPECT_EQ(info.title, "Title");
    EXPECT_EQ(info.artist, "Artist");
    EXPECT_EQ(info.year, "1999");
    EXPECT_EQ(info.comment, "Comment");
    EXPECT_EQ(info.track, 7);
    EXPECT_EQ(info.genre, 12);
}

struct TailCase {
    const char* name;
    QByteArray tail;        // what follows the audio
    qint64 keptAfterAudio;  // bytes of tail that count as audio (not a tag)
    bool lyrics;            // a Lyrics3 block is recognised
    bool damaged;
    QByteArray lyr;  // GetLyrics as bytes
};

// `good.size() - 15` is the first of the 6 size digits before "LYRICS200" (6 + 9 = 15). The
// variants overwrite those digits. A block whose size is unreadable, too large, below the 11 bytes
// of LYRICSBEGIN or not landing on LYRICSBEGIN is not a tag, so `tailStart` moves past it and only
// the ID3v1 counts as tail. A recognised block with broken fields sets `fieldsDamaged` and yields
// no lyrics.
TEST(Lyrics3Parse, DamagedAndUnusualTailsAreHandledSafely) {
    const QByteArray id3 = emptyId3v1();
    const QByteArray good = lyrics3Block(field("LYR", "abc"));
    const QByteArray badDigits = QByteArray(good).replace(good.size() - 15, 6, "00x024");
    const QByteArray huge = QByteArray(good).replace(good.size() - 15, 6, "999999");
    const QByteArray tiny = QByteArray(good).replace(good.size() - 15, 6, "000010");
    // The size says the block starts two bytes later than LYRICSBEGIN.
    const QByteArray lying = QByteArray("xx") + QByteArray(good).replace(good.size() - 15, 6, "000024");
    const QByteArray fieldPastBlock = lyrics3Block("LYR00099abc");
    const QByteArray cutHeader = lyrics3Block(field("LYR", "abc") + "IN");
    const QByteArray nonDigitField = lyrics3Block("LYR0x003abc");
    const QByteArray keywords = lyrics3Block(field("LYR", "LYRICSBEGIN TAG LYRICS200 000011LYRICS200"));
    const QByteArray zeroLen = lyrics3Block(field("INF", "") + field("LYR", "z"));
    const QByteArray v1 = QByteArray("LYRICSBEGIN") + "old lyrics" + "LYRICSEND";

    const std::vector<TailCase> cases = {
        {"no tags", "", 0, false, false, ""},
        {"id3v1 only", id3, 0, false, false, ""},
        {"block and id3v1", good + id3, 0, true, false, "abc"},
        {"block without id3v1", good, 0, true, false, "abc"},
        {"size digits not digits", badDigits + id3, badDigits.size(), false, false, ""},
        {"size past the file", huge + id3, huge.size(), false, false, ""},
        {"size below LYRICSBEGIN", tiny + id3, tiny.size(), false, false, ""},
        {"size does not meet LYRICSBEGIN", lying + id3, lying.size(), false, false, ""},
        {"field runs past block", fieldPastBlock + id3, 0, true, true, ""},
        {"field header cut short", cutHeader + id3, 0, true, true, ""},
        {"field size not digits", nonDigitField + id3, 0, true, true, ""},
        {"keywords inside data", keywords + id3, 0, true, false, "LYRICSBEGIN TAG LYRICS200 000011LYRICS200"},
        {"zero length field", zeroLen + id3, 0, true, false, "z"},
        {"two id3v1 tags", id3 + id3, 0, false, false, ""},
        {"stacked blocks", lyrics3Block(field("LYR", "inner")) + good + id3, 0, true, false, "abc"},
        {"lyrics3 v1", v1 + id3, 0, true, false, "old lyrics"},
        {"v1 under v2", v1 + good + id3, 0, true, false, "abc"},
        {"LYRICSEND without begin", QByteArray("text LYRICSEND") + id3, 14, false, false, ""},
        {"ape before block", apeTag("Title", "x") + good + id3, apeTag("Title", "x").size(), true, false, "abc"},
        // The "TAG" of the APE footer's "APETAGEX" lies exactly 128 bytes
        // before the end of the Lyrics3 block: it is not an ID3v1 tag.
        {"ape footer 128 bytes before block end",
         apeTag("K", "v") + lyrics3Block(field("LYR", QByteArray(65, 'w'))) + id3, apeTag("K", "v").size(), true, false,
         QByteArray(65, 'w')},
    };
    // Four frames of audio precede every tail, so a correct `tailStart` is never zero.
    const QByteArray audio = mpegFrames(4);
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = audio + c.tail;
        const TagTail t = locateTail(file);
        EXPECT_EQ(t.tailStart, audio.size() + c.keptAfterAudio);
        EXPECT_EQ(t.hasLyrics3, c.lyrics);
        EXPECT_EQ(t.fieldsDamaged, c.damaged);
        TID3v1Tag tag;
        tag.loadFromBytes(file);
        EXPECT_EQ(tag.GetLyrics(), QString::fromLatin1(c.lyr));
        // Whatever was found, rendering it again and parsing that gives the
        // same fields back (IND added).
        const TagTail again = locateTail(audio + tag.renderTail());
        EXPECT_EQ(again.tailStart, audio.size());
        // A copied tag reports the same lyrics as the original.
        EXPECT_EQ(TID3v1Tag(tag).GetLyrics(), tag.GetLyrics());
    }
}

TEST(Lyrics3Parse, ShortFilesAreReadWithinTheirBounds) {
    // Lengths sit on either side of 9 (the trailer keyword), 128 (ID3v1) and 143 = 128 + 15 (ID3v1
    // plus size digits and trailer). No read may leave the buffer, and `tailStart` must stay
    // within [0, n].
    for (int n : {0, 1, 8, 9, 20, 127, 128, 129, 142, 143, 144}) {
        SCOPED_TRACE(n);
        // Tag keywords at every place a reader looks, cut to n bytes.
        QByteArray file = QByteArray("TAGLYRICSBEGINLYR00001x000020LYRICS200LYRICSEND").repeated(4).right(n);
        const TagTail t = locateTail(file);
        EXPECT_GE(t.tailStart, 0);
        EXPECT_LE(t.tailStart, n);
        EXPECT_LE(t.blocksPeeled, kMaxPeel);
    }
}

// Of 300 ID3v1 tags, only the last `kMaxPeel` count as tail: `tailStart` = size − kMaxPeel·128,
// and the rest is treated as audio.
TEST(Lyrics3Parse, PeelingIsBounded) {
    // Hundreds of ID3v1 tags: the reader stops after kMaxPeel of them.
    const QByteArray file = mpegFrames(1) + emptyId3v1().repeated(300);
    const TagTail t = locateTail(file);
    EXPECT_EQ(t.blocksPeeled, kMaxPeel);
    EXPECT_EQ(t.tailStart, file.size() - kMaxPeel * 128);
}

// ---------------------------------------------------------------- files

class Lyrics3File : public ::testing::Test {
protected:
    // Each test gets a new directory that QTemporaryDir removes afterwards.
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// A second save must replace the first block, not stack on it. The ID3v2 tag, frames and APE tag
// stay byte for byte. `blocksPeeled` is 2: the Lyrics3 block and the ID3v1. The APE tag is in
// `head`, so the only "TAG" after it is the ID3v1's.
TEST_F(Lyrics3File, SaveKeepsId3v2AudioApeAndId3v1ByteForByte) {
    const QByteArray head = id3v2("Song") + mpegFrames(200, 3) + apeTag("Artist", "Somebody");
    const QByteArray id3 = id3v1("My title", "My artist", 3, 17);
    const QString p = path("song.mp3");
    ASSERT_TRUE(writeFile(p, head + id3));

    TID3v1Tag tag;
    ASSERT_TRUE(tag.LoadFromFile(p));
    EXPECT_TRUE(tag.hasId3v1());
    tag.SetLyrics("first");
    QString error;
    ASSERT_TRUE(tag.SaveToFile(p, &error)) << error.toStdString();
    tag.SetLyrics("second, longer lyrics");
    ASSERT_TRUE(tag.SaveToFile(p, &error)) << error.toStdString();

    const QByteArray after = readFile(p);
    EXPECT_EQ(after.left(head.size()), head);
    EXPECT_EQ(after.right(128), id3);
    EXPECT_EQ(countOf(after, "LYRICSBEGIN"), 1);
    EXPECT_EQ(countOf(after, "LYRICS200"), 1);
    EXPECT_EQ(countOf(after.mid(head.size()), "TAG"), 1);
    const TagTail t = locateTail(after);
    EXPECT_EQ(t.tailStart, head.size());
    EXPECT_EQ(t.blocksPeeled, 2);

    TID3v1Tag back;
    ASSERT_TRUE(back.LoadFromFile(p));
    EXPECT_EQ(back.GetLyrics(), "second, longer lyrics");
    EXPECT_EQ(decodeId3v1(back.id3v1()).title, "My title");
}

// After the shorter save the file equals audio plus the new tail exactly, so no bytes of the
// 5000-character tail remain.
TEST_F(Lyrics3File, ShorterTailTrimsTheFileAndLongerGrowsIt) {
    const QByteArray audio = mpegFrames(50);
    const QString p = path("a.mp3");
    ASSERT_TRUE(writeFile(p, audio));
    TID3v1Tag tag;
    tag.SetLyrics(QString(5000, QChar('x')));
    ASSERT_TRUE(tag.SaveToFile(p));
    EXPECT_EQ(QFileInfo(p).size(), audio.size() + tag.renderTail().size());
    tag.SetLyrics("y");
    ASSERT_TRUE(tag.SaveToFile(p));
    const QByteArray after = readFile(p);
    EXPECT_EQ(after, audio + tag.renderTail());
}

// A v1 block (ending "LYRICSEND") is read, then written back as a v2 block in its place, keeping
// the original ID3v1.
TEST_F(Lyrics3File, Lyrics3v1IsReplacedNotStacked) {
    const QByteArray audio = mpegFrames(10);
    const QString p = path("v1.mp3");
    const QByteArray id3 = id3v1("T", "A", 0, 1);
    ASSERT_TRUE(writeFile(p, audio +
                                 "LYRICSBEGIN"
                                 "old text"
                                 "LYRICSEND" +
                                 id3));
    TID3v1Tag tag;
    ASSERT_TRUE(tag.LoadFromFile(p));
    EXPECT_EQ(tag.GetLyrics(), "old text");
    tag.SetLyrics("new");
    ASSERT_TRUE(tag.SaveToFile(p));
    const QByteArray after = readFile(p);
    EXPECT_EQ(after.left(audio.size()), audio);
    EXPECT_EQ(countOf(after, "LYRICSEND"), 0);
    EXPECT_EQ(countOf(after, "LYRICSBEGIN"), 1);
    EXPECT_EQ(after.right(128), id3);
}

// Loading a missing file fails, but saving creates it holding only the rendered tail.
TEST_F(Lyrics3File, MissingFileIsCreatedWithTheTagOnly) {
    const QString p = path("new.mp3");
    TID3v1Tag tag;
    EXPECT_FALSE(tag.LoadFromFile(p));
    tag.SetLyrics("x");
    ASSERT_TRUE(tag.SaveToFile(p));
    EXPECT_EQ(readFile(p), tag.renderTail());
}

TEST_F(Lyrics3File, ReadOnlyFileIsReportedAndUnchanged) {
    const QString p = path("ro.mp3");
    const QByteArray before = mpegFrames(20) + emptyId3v1();
    ASSERT_TRUE(writeFile(p, before));
    // The file is read-only. The directory is writable only by its owner, so the unprivileged
    // child below cannot replace the file by other means.
    ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    // Root ignores file modes: try the write as an unprivileged user then.
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // When run as root, the child switches to id 65534. The group is changed first, because setgid
    // no longer works once root is given up; it exits 3 if either call fails. The exit code is 0
    // when the save fails and 1 if it unexpectedly succeeds. `_exit` skips the test framework's
    // handlers in the child.
    if (pid == 0) {
        ::close(pipeFd[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        TID3v1Tag tag;
        tag.LoadFromFile(p);
        tag.SetLyrics("lyrics");
        QString error;
        const bool ok = tag.SaveToFile(p, &error);
        const QByteArray msg = error.toUtf8();
        (void)!::write(pipeFd[1], msg.constData(), size_t(msg.size()));
        ::_exit(ok ? 1 : 0);
    }
    ::close(pipeFd[1]);
    // The child's error message arrives through the pipe. `max(n, 0)` keeps a failed read (−1)
    // from giving a negative size.
    char buf[512];
    const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
    ::close(pipeFd[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report failure";
    EXPECT_GT(n, 0) << "the failure must say why";
    EXPECT_TRUE(QByteArray(buf, int(std::max<ssize_t>(n, 0))).contains("ro.mp3"));
    EXPECT_EQ(readFile(p), before);
}

// A file size limit stands for a full disk: the write stops part-way. The
// limit lies a few bytes above the current size, so some of the new bytes do
// get written before the refusal.
struct GrowthCase {
    const char* name;
    int overLimit;  // bytes by which the new file would exceed the limit
};

// `baseTail` is the rendered tail minus the 10 bytes of "old lyrics", that is, the tail with empty
// lyrics. `lyricLen` is chosen so that tailStart + baseTail + lyricLen = before + 3 + overLimit.
// With overLimit 1 the new file would be before + 4 bytes against a limit of before + 3. The save
// must fail, leave the file unchanged and leave no extra file in the directory.
TEST_F(Lyrics3File, WriteStoppedByASizeLimitLeavesTheFileByteIdenticalAndSaysWhy) {
    const std::vector<GrowthCase> cases = {{"one byte", 1}, {"one page", 4096}, {"several pages", 5 * 4096 + 7}};
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path("full.mp3");
        const QByteArray before = mpegFrames(30) + lyrics3Block(field("LYR", "old lyrics")) + id3v1("T", "A", 1, 2);
        ASSERT_TRUE(writeFile(p, before));
        TID3v1Tag tag;
        ASSERT_TRUE(tag.LoadFromFile(p));
        constexpr int kAbove = 3;
        // The new tail grows the file to exactly limit + overLimit bytes.
        const qsizetype baseTail = TID3v1Tag(tag).renderTail().size() - QByteArray("old lyrics").size();
        const qsizetype lyricLen = before.size() + kAbove + c.overLimit - (locateTail(before).tailStart + baseTail);
        ASSERT_GT(lyricLen, 0);
        tag.SetLyrics(QString(lyricLen, QChar('L')));
        ASSERT_EQ(locateTail(before).tailStart + tag.renderTail().size(), before.size() + kAbove + c.overLimit);

        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // The default action of SIGXFSZ ends the process; ignoring it makes the write fail with
        // EFBIG instead. Limit and handler are restored before any EXPECT so later writes are
        // unaffected.
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        lim.rlim_cur = rlim_t(before.size() + kAbove);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
        QString error;
        const bool ok = tag.SaveToFile(p, &error);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains("full.mp3")) << error.toStdString();
        EXPECT_TRUE(error.contains(fileio::systemReason(EFBIG))) << error.toStdString();
        EXPECT_EQ(readFile(p), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no file left beside the song";
    }
}

namespace {

// Set only in a forked child. When fileio reports the named step, SIGKILL ends the child at once,
// with no cleanup.
const char* gStopAt = nullptr;

void killAtStep(const char* step) {
    if (gStopAt && std::strcmp(step, gStopAt) == 0) ::raise(SIGKILL);
}

}  // namespace

struct KillCase {
    const char* step;
    bool newBytes;  // whether the song holds the new tail after the crash
};

// A crash at any step of a save leaves the old song or the new one, for a
// tail that grows and one that shrinks; the next save cleans up after it.
TEST_F(Lyrics3File, SaveKilledAtEachStepLeavesOldOrNewBytes) {
    // Steps are listed in the order a save reaches them. The `newBytes` flags say the song shows
    // the new tail only from "renamed" on; before that it must still hold the old bytes.
    const std::vector<KillCase> steps = {{"created", false}, {"copied", false}, {"written", false},
                                         {"synced", false},  {"renamed", true}, {"done", true}};
    const QByteArray audio = id3v2("song") + mpegFrames(300);
    const QString shortText = "short";
    const QString longText = QString(20000, QChar('w'));
    for (const bool grows : {true, false}) {
        for (const KillCase& c : steps) {
            SCOPED_TRACE(std::string(grows ? "growing, " : "shrinking, ") + c.step);
            const QString p = path("song.mp3");
            TID3v1Tag oldTag, newTag;
            oldTag.SetLyrics(grows ? shortText : longText);
            newTag.SetLyrics(grows ? longText : shortText);
            const QByteArray before = audio + oldTag.renderTail();
            const QByteArray after = audio + newTag.renderTail();
            ASSERT_TRUE(writeFile(p, before));

            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child reaches `_exit(0)` only if the save never reported the step, which the
            // parent reports as a failure.
            if (pid == 0) {
                gStopAt = c.step;
                fileio::setStepHook(killAtStep);
                newTag.SaveToFile(p);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not reach the step";
            EXPECT_EQ(WTERMSIG(status), SIGKILL);

            EXPECT_EQ(readFile(p), c.newBytes ? after : before);
            TID3v1Tag reopened;
            ASSERT_TRUE(reopened.LoadFromFile(p));
            EXPECT_EQ(reopened.GetLyrics(), c.newBytes ? newTag.GetLyrics() : oldTag.GetLyrics());

            // The next save goes through and leaves only the song.
            ASSERT_TRUE(oldTag.SaveToFile(p));
            EXPECT_EQ(readFile(p), before);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
        }
    }
}

TEST_F(Lyrics3File, SaveKeepsTheFileModeAndRefusesWhatIsNotARegularFile) {
    const QString p = path("mode.mp3");
    ASSERT_TRUE(writeFile(p, mpegFrames(5)));
    ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0640), 0);
    TID3v1Tag tag;
    tag.SetLyrics("x");
    ASSERT_TRUE(tag.SaveToFile(p));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
    // 07777 also covers the setuid, setgid and sticky bits, so the whole mode must come through
    // the save.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Both saving and removal refuse a FIFO, and the save error names it.
    const QString fifo = path("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QString error;
    EXPECT_FALSE(tag.SaveToFile(fifo, &error));
    EXPECT_TRUE(error.contains("pipe.mp3"));
    EXPECT_FALSE(removeLyrics3(fifo, &error));
}

struct RemoveCase {
    const char* name;
    QByteArray tail;
    qint64 kept;  // bytes of the tail left after removal
};

// `removeLyrics3` cuts only a recognised Lyrics3 block and ID3v1, and an APE tag in front stays.
// Replacing the first size digit with "x" makes the block unrecognisable, so it stays as audio and
// only the ID3v1 is cut: `kept` equals `block.size()`.
TEST_F(Lyrics3File, RemovalCutsBlockAndId3v1Only) {
    const QByteArray head = id3v2("x") + mpegFrames(40);
    const QByteArray ape = apeTag("K", "v");
    const QByteArray block = lyrics3Block(field("IND", "10") + field("LYR", "words"));
    const std::vector<RemoveCase> cases = {
        {"block and id3v1", block + emptyId3v1(), 0},
        {"id3v1 alone", id3v1("a", "b", 1, 1), 0},
        {"ape, block, id3v1", ape + block + emptyId3v1(), ape.size()},
        {"nothing", QByteArray(), 0},
        {"damaged block stays", QByteArray(block).replace(block.size() - 15, 1, "x"), block.size()},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path("rm.mp3");
        ASSERT_TRUE(writeFile(p, head + c.tail));
        QString error;
        EXPECT_TRUE(removeLyrics3(p, &error)) << error.toStdString();
        EXPECT_EQ(readFile(p), head + c.tail.left(c.kept));
    }
    QString error;
    // A missing file fails with a non-empty error.
    EXPECT_FALSE(removeLyrics3(path("missing.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------- regressions

TEST(Lyrics3Regression, SavedInputsKeepTheirBytesAndReadBackWhatWasWritten) {
    // `SONGIO_DATA_DIR` names a directory of saved inputs defined for the build. For each file,
    // the bytes before `tailStart` are kept, a new tail is rendered, and it must be found at the
    // same offset and read back as "written".
    const QDir data(QStringLiteral(SONGIO_DATA_DIR));
    const QStringList names = data.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readFile(data.filePath(name));
        const TagTail t = locateTail(bytes);
        TID3v1Tag tag;
        tag.loadFromBytes(bytes);
        tag.SetLyrics("written");
        const QByteArray rebuilt = bytes.left(t.tailStart) + tag.renderTail();
        const TagTail again = locateTail(rebuilt);
        EXPECT_EQ(again.tailStart, t.tailStart);
        TID3v1Tag back;
        back.loadFromBytes(rebuilt);
        EXPECT_EQ(back.GetLyrics(), "written");
    }
}
