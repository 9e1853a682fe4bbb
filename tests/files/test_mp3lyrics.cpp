/*
 * Tests for lyrics stored in MP3 files. The layers are a UTF-16LE base64 codec and a zlib
 * compressor whose stream travels as one cp1251 character per byte. On top of them sits an
 * envelope that wraps marked lyrics for the Lyrics3 field, and writeMp3Lyrics and readMp3Lyrics
 * work through the envelope and the tag classes. The fixture gives each song test a fresh MP3 made
 * of an ID3v2 tag, MPEG frames and a 128-byte ID3v1 tag, so tail positions can be checked against
 * known offsets.
 */
#include "cp1251.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "songfixtures.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace mp3lyrics;
using namespace fixtures;

namespace {

// Builds the expected bytes by hand, low byte first, so the codec's byte order is checked against
// an independent result; for U+0410 this appends 0x10 then 0x04.
QByteArray utf16le(const QString& s) {
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// Maps raw bytes to characters through the code page, the form in which compressAnsiText returns
// its stream and decompressAnsiText takes it.
QString bytesAsChars(const QByteArray& b) { return cp1251::decode(b); }

// Sample lyrics that start with the marker word the envelope looks for, then timed lines with
// letters such as ё, Ё and № that the code page can hold.
QString lyricText() {
    return QStringLiteral(
        "quindo.example ver=02 crc=00000000 \r\n"
        "1000=/При\r\n1200:1450=вет \r\n2000=мир, 2000=ёЁ №\r\n");
}

// A text that hardly compresses: random characters of the code page.
QString noise(int n, quint32 seed) {
    // A fixed seed gives the same text on every run; each code is 0x20 plus a value below 0xE0, so
    // it spans 0x20 to 0xFF and never hits a control byte.
    QRandomGenerator rng(seed);
    QString s;
    for (int i = 0; i < n; ++i) s += cp1251::toUnicode(uchar(0x20 + rng.bounded(0xE0)));
    return s;
}

}  // namespace

// ---------------------------------------------------------------- base64

TEST(WideBase64, EncodesUtf16LeInLinesOf76) {
    // Counts chosen around the line size: 57 input bytes make one full 76-character line. So 57
    // and 114 characters (114 and 228 bytes) end exactly on a line, and 28 characters (56 bytes)
    // fall one byte short. 200 characters (400 bytes) give seven full lines plus a last line of
    // four.
    for (int chars : {0, 1, 2, 28, 57, 114, 200}) {
        SCOPED_TRACE(chars);
        QString text;
        // Every character lies in 0x0410 to 0x044F, so each high byte is 0x04 and a swapped byte
        // order would show.
        for (int i = 0; i < chars; ++i) text += QChar(char16_t(0x0410 + i % 64));
        const QString enc = wideBase64(text, Base64Direction::Encode);
        const QStringList lines = enc.split("\r\n");
        const int inputBytes = chars * 2;
        // A CR LF after every complete line; a multiple of 57 input bytes
        // leaves the output ending in CR LF.
        EXPECT_EQ(enc.endsWith("\r\n"), inputBytes > 0 && inputBytes % 57 == 0);
        // Only the last piece may be shorter; when the output ends in CR LF, split leaves an empty
        // last piece.
        for (int i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76);
        EXPECT_LE(lines.last().size(), 76);
        QString joined = lines.join(QString());
        // Joining the lines and decoding with Qt's own base64 must give the little-endian bytes
        // built by utf16le.
        EXPECT_EQ(QByteArray::fromBase64(joined.toLatin1()), utf16le(text));
        EXPECT_EQ(wideBase64(enc, Base64Direction::Decode), text);
    }
}

TEST(WideBase64, DecodingSkipsForeignCharactersAndDropsOddByte) {
    const QString text = QStringLiteral("Привет, quindo!");
    QString enc = wideBase64(text, Base64Direction::Encode);
    QString noisy;
    // Each base64 character is followed by a blank, tab, LF, CR, asterisk and dot, and decoding
    // must skip all of them.
    for (QChar c : enc) noisy += QString(c) + QStringLiteral(" \t\n\r*.");
    EXPECT_EQ(wideBase64(noisy, Base64Direction::Decode), text);
    // Three bytes: one character and a dropped odd byte.
    EXPECT_EQ(wideBase64(QString::fromLatin1(QByteArray("A\0B", 3).toBase64()), Base64Direction::Decode),
              QString(QChar(0x0041)));
    // Input with no base64 characters at all decodes to an empty string rather than failing.
    EXPECT_EQ(wideBase64(QStringLiteral("!!!"), Base64Direction::Decode), QString());
}

// ---------------------------------------------------------------- compression

TEST(AnsiCompression, UsesZlibLevel9Window15AndRoundTrips) {
    // Twenty copies make a repetitive text, which is why the compressed size can be expected below
    // a quarter of the plain one.
    const QString text = lyricText().repeated(20);
    const QString c = compressAnsiText(text, clMax);
    // Encoding the compressed string back through the code page gives the zlib stream whose header
    // bytes are checked next.
    const QByteArray z = cp1251::encode(c);
    ASSERT_GE(z.size(), 2);
    EXPECT_EQ(uchar(z[0]), 0x78);  // deflate, 32 KiB window
    EXPECT_EQ(uchar(z[1]), 0xDA);  // best compression
    EXPECT_LT(z.size(), cp1251::encode(text).size() / 4);
    EXPECT_EQ(decompressAnsiText(c), text);
    // Every byte value survives the trip through characters.
    const QString all = bytesAsChars([] {
        QByteArray b;
        for (int i = 0; i < 256; ++i) b.append(char(i));
        return b;
    }());
    // Compressing without a level argument must also round-trip the text built from all 256 byte
    // values.
    EXPECT_EQ(decompressAnsiText(compressAnsiText(all)), all);
    // With clFastest the second header byte becomes 0x01, which shows the level argument reaches
    // zlib.
    EXPECT_EQ(uchar(cp1251::encode(compressAnsiText(text, clFastest))[1]), 0x01);
}

TEST(AnsiCompression, BadStreamsRaiseAClearError) {
    const QByteArray good = cp1251::encode(compressAnsiText(lyricText()));
    QByteArray flipped = good;
    // XOR with 0x55 flips four bits of the middle byte, damaging the stream without changing its
    // length.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"not zlib", QByteArray("hello world")},
        {"cut short", good.left(good.size() - 5)},
        {"header only", good.left(2)},
        {"corrupted", flipped},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        try {
            // Each case must throw UserError with a non-empty message; returning normally is a
            // failure.
            decompressAnsiText(bytesAsChars(bytes));
            ADD_FAILURE() << "no error";
        } catch (const UserError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(AnsiCompression, InflationIsBoundedAt64MiB) {
    // Zeros compress to a tiny stream, so a small stream can inflate past any limit under test.
    auto compressZeros = [](qsizetype n) {
        const QByteArray zeros(n, '\0');
        // compressBound gives the largest output compress2 can need; compress2 writes the used
        // length back into len, and truncate cuts the buffer to it.
        uLongf len = compressBound(uLong(n));
        QByteArray out(qsizetype(len), '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(zeros.constData()),
                  uLong(n), 1);
        out.truncate(qsizetype(len));
        return out;
    };
    // The limit is exact: a stream of the limit's size passes, one byte more
    // does not (checked with a small limit; the default one just once).
    const QString atLimit = bytesAsChars(compressZeros(100000));
    // The second argument replaces the default limit: 100000 zero bytes pass with limit 100000 and
    // throw with 99999.
    EXPECT_EQ(decompressAnsiText(atLimit, 100000).size(), 100000);
    EXPECT_THROW(decompressAnsiText(atLimit, 99999), UserError);
    try {
        // One byte past kMaxDecompressed must fail, and the message must name the limit.
        decompressAnsiText(bytesAsChars(compressZeros(kMaxDecompressed + 1)));
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().contains(QString::number(kMaxDecompressed)));
    }
}

// ---------------------------------------------------------------- envelope

TEST(Envelope, MarkerDecidesWhatIsAccepted) {
    const QString lyr = lyricText();
    struct Case {
        const char* name;
        QString field;
        QString expected;
    };
    // An empty expectation means the field is not ours and is ignored without an error. The marker
    // matches in any case but must be whole, while the emz prefix counts only in lower case. A
    // decompressed text still needs the marker, and the output is trimmed, as the mixed-case case
    // shows by losing its final CR LF.
    const std::vector<Case> cases = {
        {"our envelope", buildEnvelope(lyr), lyr},
        {"envelope padded with blanks", "\r\n  " + buildEnvelope(lyr) + "\r\n\r\n", lyr},
        {"uncompressed, marker in other case", wideBase64("QuInDo x\r\n1=a\r\n", Base64Direction::Encode),
         "QuInDo x\r\n1=a"},
        {"plain lyrics of another program", "[00:01]la la la", QString()},
        {"base64 without marker", wideBase64("karaoke text", Base64Direction::Encode), QString()},
        {"marker too short", wideBase64("quind", Base64Direction::Encode), QString()},
        {"compressed text without marker", wideBase64("emz" + compressAnsiText("hello"), Base64Direction::Encode),
         QString()},
        {"EMZ in capitals is not compressed", wideBase64("EMZ" + compressAnsiText("quindo"), Base64Direction::Encode),
         QString()},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openEnvelope(c.field), c.expected);
    }
    // A decoded text with blanks around it is trimmed before the marker test.
    EXPECT_EQ(openEnvelope(wideBase64("  \r\nquindo y", Base64Direction::Encode)), "quindo y");
}

TEST(Envelope, CompressedStreamEndingInABlankByteSurvives) {
    // The checksum at the end of a zlib stream may end in a byte up to 0x20;
    // trimming it would break the stream. Find such texts and read them back.
    int found = 0;
    // Up to 400 candidates, stopping at five hits; the seeded noise makes the same candidates on
    // each run, and exactly five must be found.
    for (int i = 0; i < 400 && found < 5; ++i) {
        const QString text =
            QStringLiteral("quindo ver=02 crc=00000000 \r\n%1=%2\r\n").arg(i * 37).arg(noise(1 + i % 9, quint32(i)));
        const QByteArray z = cp1251::encode(compressAnsiText(text));
        // Only streams whose last byte is 0x20 or below test the trimming rule.
        if (uchar(z.back()) > 0x20) continue;
        ++found;
        SCOPED_TRACE(i);
        EXPECT_EQ(openEnvelope(buildEnvelope(text)), text);
    }
    EXPECT_EQ(found, 5);
}

TEST(Envelope, EmzThatDoesNotDecompressRaisesWithThePath) {
    // The emz prefix promises compressed data, but the bytes after it are no zlib stream.
    const QString field = wideBase64("emz" + bytesAsChars("garbage!"), Base64Direction::Encode);
    try {
        openEnvelope(field, "/music/song.mp3");
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        // The message ends in a CR followed by the path passed to openEnvelope.
        EXPECT_TRUE(e.message().endsWith("\r/music/song.mp3"));
    }
}

// ---------------------------------------------------------------- song files

class Mp3Lyrics : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString song;
    QByteArray audio;
    QByteArray id3;
    // Runs before each test with a non-Latin file name; audio and id3 keep the parts apart so
    // later checks can compare the file's start and end.
    void SetUp() override {
        song = dir.filePath("Песня.mp3");
        audio = id3v2("Title") + mpegFrames(300);
        id3 = id3v1("Title", "Artist", 5, 9);
        ASSERT_TRUE(writeFile(song, audio + id3));
    }
};

TEST_F(Mp3Lyrics, RoundTripThroughAGeneratedMp3) {
    const QString lyr = lyricText();
    // On failure the streamed error text shows why the write did not happen.
    WriteResult r = writeMp3Lyrics(song, lyr);
    ASSERT_EQ(r.status, WriteResult::Written) << r.error.toStdString();
    EXPECT_EQ(readMp3Lyrics(song), lyr);

    // The stored field: base64 lines of 76 with CR LF only.
    lyrics3::TID3v1Tag tag;
    // Reads the raw field through the tag class to check the stored form, not only the decoded
    // text.
    ASSERT_TRUE(tag.LoadFromFile(song));
    const QString field = tag.GetLyrics();
    EXPECT_EQ(field, buildEnvelope(lyr));
    for (const QString& line : field.split("\r\n")) {
        EXPECT_LE(line.size(), 76);
        // Only base64 characters may appear in a line; a failing character is printed as its code.
        for (QChar c : line) EXPECT_TRUE(c.isLetterOrNumber() || c == '+' || c == '/' || c == '=') << int(c.unicode());
    }

    // Storing again leaves one block and the original ID3v1 tag.
    const QString other = QStringLiteral("QUINDO ver=02 crc=00000000 \r\n5=x\r\n");
    ASSERT_EQ(writeMp3Lyrics(song, other).status, WriteResult::Written);
    const QByteArray after = readFile(song);
    // Rewriting keeps the audio bytes at the start and the ID3v1 tag as the last 128 bytes.
    EXPECT_EQ(after.left(audio.size()), audio);
    EXPECT_EQ(after.right(128), id3);
    // One LYRICSBEGIN means the old Lyrics3 block was replaced, not followed by a second one.
    EXPECT_EQ(after.count("LYRICSBEGIN"), 1);
    EXPECT_EQ(readMp3Lyrics(song), other);
}

TEST_F(Mp3Lyrics, CharactersOutsideTheCodePageComeBackAsSubstitutes) {
    const QString lyr = QStringLiteral("quindo ver=02\r\n1=日本 ok\r\n");
    ASSERT_EQ(writeMp3Lyrics(song, lyr).status, WriteResult::Written);
    // Each of the two characters outside cp1251 becomes one question mark.
    EXPECT_EQ(readMp3Lyrics(song), QStringLiteral("quindo ver=02\r\n1=?? ok\r\n"));
}

TEST_F(Mp3Lyrics, ClearingLeavesABlockWithoutLyr) {
    ASSERT_EQ(writeMp3Lyrics(song, lyricText()).status, WriteResult::Written);
    // An empty text clears the lyrics and still reports Written.
    ASSERT_EQ(writeMp3Lyrics(song, QString()).status, WriteResult::Written);
    const QByteArray after = readFile(song);
    // tailStart equal to the audio size shows the remaining Lyrics3 block starts right after the
    // audio.
    const lyrics3::TagTail t = lyrics3::locateTail(after);
    ASSERT_TRUE(t.hasLyrics3);
    for (const lyrics3::Field& f : t.fields) EXPECT_NE(f.id, "LYR");
    EXPECT_EQ(t.tailStart, audio.size());
    EXPECT_EQ(after.right(128), id3);
    EXPECT_EQ(readMp3Lyrics(song), QString());
}

TEST_F(Mp3Lyrics, OverlongEnvelopeIsRefusedAndFileUnchanged) {
    const QByteArray before = readFile(song);
    // 60000 random code-page characters barely compress, so the envelope runs past
    // kMaxLyricsField.
    const QString big = "quindo ver=02 crc=00000000 \r\n" + noise(60000, 7);
    const WriteResult r = writeMp3Lyrics(song, big);
    EXPECT_EQ(r.status, WriteResult::TooLong);
    EXPECT_EQ(r.envelopeLength, buildEnvelope(big).size());
    EXPECT_GT(r.envelopeLength, kMaxLyricsField);
    // The message is a fixed line, a CR, then the envelope length.
    EXPECT_EQ(longLyricsMessage(r.envelopeLength), "Длинная лирика!\r" + QString::number(r.envelopeLength));
    EXPECT_EQ(readFile(song), before);

    // Just under the limit is stored.
    QString fits = "quindo \r\n" + noise(30000, 7);
    while (buildEnvelope(fits).size() > kMaxLyricsField) fits.chop(500);
    ASSERT_EQ(writeMp3Lyrics(song, fits).status, WriteResult::Written);
    EXPECT_EQ(readMp3Lyrics(song), fits);
}

TEST_F(Mp3Lyrics, SongsWithoutOurLyricsReadEmpty) {
    EXPECT_EQ(readMp3Lyrics(song), QString());
    // A missing file reads as empty rather than throwing.
    EXPECT_EQ(readMp3Lyrics(dir.filePath("missing.mp3")), QString());
    lyrics3::TID3v1Tag tag;
    tag.LoadFromFile(song);
    // Lyrics without the marker, as another program writes them, read as empty.
    tag.SetLyrics("[00:01.00]Plain lyrics from another tagger");
    ASSERT_TRUE(tag.SaveToFile(song));
    EXPECT_EQ(readMp3Lyrics(song), QString());
}

TEST_F(Mp3Lyrics, BrokenEnvelopeInsideTheSongRaises) {
    lyrics3::TID3v1Tag tag;
    // A new tag holding an emz envelope that starts with the header bytes checked above but has no
    // valid stream; unlike unmarked lyrics, this makes the read throw.
    tag.SetLyrics(wideBase64("emz" + bytesAsChars("\x78\xDA not deflate"), Base64Direction::Encode));
    ASSERT_TRUE(tag.SaveToFile(song));
    EXPECT_THROW(readMp3Lyrics(song), UserError);
}
