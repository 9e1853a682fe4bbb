#include "eprofile.h"
#include "fileio.h"
#include "lyrictimeline.h"
#include "zlibio.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

TEProSaveData block(TTipBlock type, const QByteArray& data) {
    return TEProSaveData{type, reinterpret_cast<const uint8_t*>(data.constData()), uint32_t(data.size()), {}, 0};
}

QByteArray utf16le(const QString& s) {
    QByteArray out;
    for (QChar c : s) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

// The message an error of the reader raises for path, or "" when none is raised.
QString loadError(TEProFile& f, const QByteArray& bytes, const QString& path) {
    try {
        f.loadEproBytes(bytes, path);
    } catch (const UserError& e) {
        return e.message();
    }
    return QString();
}

QString msg(const char* text, const QString& path) { return QString::fromUtf8(text) + u'\r' + path; }

}  // namespace

TEST(EProFile, WritesTheDocumentedLayout) {
    const QByteArray minus = "abc";
    const QByteArray plus = "XY";
    // Header, two directory entries (type, 32-bit little-endian length), data.
    EXPECT_EQ(TEProFile::renderEproFile({block(tb_Minus, minus), block(tb_Plus, plus)}, QString()),
              bytesOf({0xAC, 0xDC, 0x00, 0x01, 0x02, 0, 3, 0, 0, 0, 1, 2, 0, 0, 0, 'a', 'b', 'c', 'X', 'Y'}));
    EXPECT_EQ(TEProFile::renderEproFile({}, QString()), bytesOf({0xAC, 0xDC, 0x00, 0x01, 0x00}));

    // The trailer: zlib stream of the UTF-16LE words, AC, 16-bit little-endian length.
    const QByteArray out = TEProFile::renderEproFile({block(tb_Minus, minus)}, QStringLiteral("ПОЮТ ПЕСНЮ"));
    const qsizetype n = out.size();
    ASSERT_GT(n, 13 + 3);
    EXPECT_EQ(uint8_t(out[n - 3]), 0xAC);
    const int len = uint8_t(out[n - 2]) | uint8_t(out[n - 1]) << 8;
    EXPECT_EQ(13 + len + 3, n);
    QByteArray raw;
    ASSERT_EQ(zlibio::decompress(out.mid(13, len), raw, 1 << 20), zlibio::InflateStatus::Ok);
    EXPECT_EQ(raw, utf16le(QStringLiteral("ПОЮТ ПЕСНЮ")));
}

TEST(EProFile, SaveLoadRoundTripKeepsBlocksTextAndWords) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Песня.pro+"));
    QByteArray minus(70000, '\0');
    for (qsizetype i = 0; i < minus.size(); ++i) minus[i] = char(i * 7 + 3);
    const QByteArray plus = QByteArray("vocal track").repeated(100);
    const QByteArray image = "\xFF\xD8jpeg";
    const QString text = QStringLiteral("quindo.karaoke ver=02 crc=00000000 \r\n1000=Ма\r\n1200:1500=ма \r\n");
    const QByteArray packed = zlibio::compress(utf16le(text));
    const QString words = QStringLiteral("МАМА ПАПА");
    ASSERT_TRUE(TEProFile::saveEproFile(
        path, {block(tb_Image, image), block(tb_TextSong, packed), block(tb_Minus, minus), block(tb_Plus, plus)},
        words));

    TEProFile f;
    ASSERT_TRUE(f.loadEproFile(path));
    ASSERT_EQ(f.EProHeader().NumbBlock, 4);
    const std::vector<std::pair<TTipBlock, QByteArray>> expected = {
        {tb_Image, image}, {tb_TextSong, packed}, {tb_Minus, minus}, {tb_Plus, plus}};
    int32_t offset = 5 + 5 * 4;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const TEProBlock& b = f.EProHeader().arrBlock[i];
        EXPECT_EQ(b.TipBlock, expected[i].first);
        EXPECT_EQ(b.LenDataBlock, uint32_t(expected[i].second.size()));
        EXPECT_EQ(b.OffsetDataBlock, offset);
        offset += int32_t(b.LenDataBlock);
        EXPECT_EQ(f.GetBlockData(expected[i].first).toByteArray(), expected[i].second);
    }
    EXPECT_EQ(f.GetSongText(), text);
    EXPECT_EQ(TEProFile::GetTextForFind(path), words);
    ASSERT_TRUE(f.trailerLength().has_value());
    EXPECT_EQ(qsizetype(offset) + *f.trailerLength() + 3, qsizetype(f.lenEProFileBuff()));
    EXPECT_TRUE(f.GetBlockData(tb_Vocal).isNull());

    f.ClearData();
    EXPECT_EQ(f.lenEProFileBuff(), 0u);
    EXPECT_EQ(f.EProHeader().NumbBlock, 0);
    EXPECT_TRUE(f.GetBlockData(tb_Minus).isNull());
    EXPECT_TRUE(f.GetSongText().isEmpty());
}

TEST(EProFile, VersionAndSignatureTable) {
    const QString path = QStringLiteral("/x/a.pro+");
    struct Case {
        int b0, b1, b2, b3;
        const char* error;  // nullptr: loads
    } cases[] = {
        {0xAC, 0xDC, 0x00, 0x00, nullptr},
        {0xAC, 0xDC, 0x00, 0x01, nullptr},
        {0xAC, 0xDC, 0x00, 0x02, "Версия файла больше чем поддерживаемая!"},
        {0xAC, 0xDC, 0x01, 0x00, "Версия файла больше чем поддерживаемая!"},
        {0xDC, 0xAC, 0x00, 0x01, "Файл не имеет требуемой сигнатуры!"},
        {0xAC, 0xDD, 0x00, 0x01, "Файл не имеет требуемой сигнатуры!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b0 << ' ' << c.b1 << ' ' << c.b2 << ' ' << c.b3);
        TEProFile f;
        const QString error = loadError(f, bytesOf({c.b0, c.b1, c.b2, c.b3, 1, 0, 2, 0, 0, 0, 'h', 'i'}), path);
        if (c.error) {
            EXPECT_EQ(error, msg(c.error, path));
            EXPECT_EQ(f.lenEProFileBuff(), 0u);
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(f.GetBlockData(tb_Minus).toByteArray(), "hi");
        }
    }
}

TEST(EProFile, DamagedContainersAreRefusedWithoutReadingOutside) {
    const QString path = QStringLiteral("/songs/Песня.pro+");
    const char* sig = "Файл не имеет требуемой сигнатуры!";
    const char* damaged = "Файл повреждён!";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"empty", QByteArray(), sig},
        {"one byte", bytesOf({0xAC}), sig},
        {"signature only", bytesOf({0xAC, 0xDC}), damaged},
        {"no block count", bytesOf({0xAC, 0xDC, 0, 1}), damaged},
        {"directory cut off", bytesOf({0xAC, 0xDC, 0, 1, 2, 0, 1, 0, 0, 0, 1}), damaged},
        {"block past the end", bytesOf({0xAC, 0xDC, 0, 1, 1, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd'}), damaged},
        {"second block past the end", bytesOf({0xAC, 0xDC, 0, 1, 2, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 'a'}), damaged},
        {"length wraps 32 bits", bytesOf({0xAC, 0xDC, 0, 1, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 0, 0, 0, 'a', 'b'}),
         damaged},
        {"exact fit", bytesOf({0xAC, 0xDC, 0, 1, 1, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}), nullptr},
        {"no blocks", bytesOf({0xAC, 0xDC, 0, 1, 0}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEProFile f;
        const QString error = loadError(f, c.bytes, path);
        if (c.error) {
            EXPECT_EQ(error, msg(c.error, path));
            EXPECT_EQ(f.lenEProFileBuff(), 0u);
            EXPECT_EQ(f.EProHeader().arrBlock.size(), 0u);
        } else {
            EXPECT_EQ(error, QString());
        }
    }
}

TEST(EProFile, FileErrorsAndStateAfterThem) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.pro+");
    const QByteArray minus = "minus data";
    TEProFile::saveEproFile(good, {block(tb_Minus, minus)}, QString());
    TEProFile f;
    ASSERT_TRUE(f.loadEproFile(good));

    // A missing file keeps what the instance held.
    const QString missing = dir.filePath("missing.pro+");
    try {
        f.loadEproFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), msg("Файл не найден!", missing));
    }
    EXPECT_EQ(f.GetBlockData(tb_Minus).toByteArray(), minus);

    // A refused file empties it.
    const QString bad = dir.filePath("bad.pro+");
    writeFile(bad, "not a container");
    try {
        f.loadEproFile(bad);
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), msg("Файл не имеет требуемой сигнатуры!", bad));
    }
    EXPECT_TRUE(f.GetBlockData(tb_Minus).isNull());
}

TEST(EProFile, GetBlockDataReturnsTheFirstBlockOfAType) {
    TEProFile f;
    // Two minus blocks, then an empty text block that ends exactly at the end of the file.
    ASSERT_EQ(
        loadError(f, bytesOf({0xAC, 0xDC, 0, 1, 3, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 'a', 'b', 'c'}), "x"),
        QString());
    EXPECT_EQ(f.GetBlockData(tb_Minus).toByteArray(), "a");
    // A block that starts at the end of the file has no data.
    EXPECT_TRUE(f.GetBlockData(tb_TextSong).isNull());
    EXPECT_EQ(f.GetSongText(), QString());
}

TEST(EProFile, SongTextThatDoesNotDecompressRaisesAClearError) {
    auto container = [](const QByteArray& textBlock) {
        return TEProFile::renderEproFile({block(tb_TextSong, textBlock)}, QString());
    };
    const QByteArray good = zlibio::compress(utf16le(QStringLiteral("текст")));
    const QByteArray huge = zlibio::compress(QByteArray(TEProFile::kMaxInflatedBytes + 2, 'a'), 1);
    struct Case {
        const char* name;
        QByteArray block;
        const char* error;
    } cases[] = {
        {"good", good, nullptr},
        {"cut off", good.left(good.size() - 3), "Текст песни повреждён!"},
        {"not zlib", QByteArray("plain text"), "Текст песни повреждён!"},
        {"beyond 64 MiB", huge, "Текст песни слишком большой!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEProFile f;
        ASSERT_EQ(loadError(f, container(c.block), "song.pro+"), QString());
        try {
            EXPECT_EQ(f.GetSongText(), QStringLiteral("текст"));
            EXPECT_EQ(c.error, nullptr);
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), msg(c.error ? c.error : "", "song.pro+"));
        }
    }
}

TEST(EProFile, TextForFindFromTheEndOfTheFile) {
    QTemporaryDir dir;
    const QByteArray packed = zlibio::compress(utf16le(QStringLiteral("СЛОВО ДРУГОЕ")));
    auto trailer = [](const QByteArray& stream, int len) { return stream + bytesOf({0xAC, len & 0xFF, len >> 8}); };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* words;  // nullptr: raises
    } cases[] = {
        {"short file with trailer", trailer(packed, int(packed.size())), "СЛОВО ДРУГОЕ"},
        {"long file with trailer", QByteArray(20000, 'm') + trailer(packed, int(packed.size())), "СЛОВО ДРУГОЕ"},
        {"no trailer", QByteArray(100, 'x'), ""},
        {"two bytes", QByteArray("ab"), ""},
        {"empty", QByteArray(), ""},
        {"length beyond the file", trailer(packed, 60000), ""},
        {"zero length", trailer(QByteArray(), 0), ""},
        {"AC by chance", QByteArray(50, 'q') + trailer(QByteArray(), 20), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + ".pro+");
        writeFile(path, c.bytes);
        try {
            EXPECT_EQ(TEProFile::GetTextForFind(path), QString::fromUtf8(c.words ? c.words : "<error>"));
        } catch (const UserError& e) {
            EXPECT_EQ(c.words, nullptr);
            EXPECT_EQ(e.message(), msg("Слова для поиска повреждены!", path));
        }
    }
    EXPECT_EQ(TEProFile::GetTextForFind(dir.filePath("missing.pro+")), QString());
}

TEST(EProFile, SearchWordsTooLargeForTheTrailerAreCutToWholeWords) {
    // Random ten-letter words compress badly: about 20 bytes each.
    QStringList list;
    QRandomGenerator rng(42);
    for (int i = 0; i < 9000; ++i) {
        QString w;
        for (int k = 0; k < 10; ++k) w += QChar(u'А' + rng.bounded(32));
        list << w;
    }
    const QString words = list.join(u' ');
    ASSERT_GT(zlibio::compress(utf16le(words)).size(), 65535);
    const QByteArray out = TEProFile::renderEproFile({}, words);
    const QString back = TEProFile::textForFindFromTail(out);
    EXPECT_FALSE(back.isEmpty());
    EXPECT_LT(back.size(), words.size());
    // A prefix of whole words, as long as fits.
    EXPECT_TRUE(words.startsWith(back + u' '));
    const qsizetype nextEnd = words.indexOf(u' ', back.size() + 1);
    EXPECT_GT(zlibio::compress(utf16le(words.left(nextEnd))).size(), 65535);
}

TEST(EProFile, FailedSaveLeavesTheOldContainer) {
    QTemporaryDir dir;
    const QString path = dir.filePath("song.pro+");
    const QByteArray old = TEProFile::renderEproFile({}, QString());
    writeFile(path, old);
    const QByteArray big(200000, 'z');

    // Files may not grow beyond 64 KiB: the write fails after the file was created.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        TEProFile::saveEproFile(path, {block(tb_Minus, big)}, QString());
    } catch (const UserError& e) {
        error = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The message names the system's reason after the path.
    EXPECT_EQ(error, msg("Ошибка создания файла!", path) + u'\r' + fileio::systemReason(EFBIG));
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    // Creation in a folder that does not exist.
    const QString nowhere = dir.filePath("no/such/folder/song.pro+");
    try {
        TEProFile::saveEproFile(nowhere, {block(tb_Minus, big)}, QString());
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), msg("Ошибка создания файла!", nowhere) + u'\r' + fileio::systemReason(ENOENT));
    }
}

TEST(SearchWords, BuildTable) {
    struct Case {
        const char* text;
        const char* words;
    } cases[] = {
        {"Мы поют песню!", "ПОЮТ ПЕСНЮ"},
        {"Мы по ют пес ню! ", "ПЕС"},
        {"Мы поют пес ню! поют", "ПОЮТ ПЕС"},
        {"абвгдежзийкл абвгдежзийXX", "АБВГДЕЖЗИЙ"},
        {"one@two\\three/four!five#six$seven%eight^nine&ten*eleven(twelve)",
         "ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE TEN ELEVEN TWELVE"},
        {"aaa|bbb:ccc\"ddd-eee=fff_ggg+hhh,iii.jjj?kkk>lll<mmm;nnn",
         "AAA BBB CCC DDD EEE FFF GGG HHH III JJJ KKK LLL MMM NNN"},
        {"[abc] {def} `gh~ 2024 x1", "[ABC] {DEF} `GH~ 2024"},
        {"tab\tsep\nnew'quote", "TAB SEP NEW QUOTE"},
        {"  ", ""},
        {"", ""},
        {"Ёлка ёлка ЁЛКА", "ЁЛКА"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(buildSearchWords(QString::fromUtf8(c.text)), QString::fromUtf8(c.words));
    }
}

TEST(SongContainer, SaveCommandBlockOrderAndWords) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Песня.pro+");
    const QByteArray minus = "MINUS-DATA";
    const QByteArray plus = "PLUS";
    const QByteArray image = "JPEG";
    LyricTimeline tl;
    tl.appendLyric(QStringLiteral("/Мы "), 1000, 1000);
    tl.appendLyric(QStringLiteral("по"), 1500, 1600);
    tl.appendLyric(QStringLiteral("ют "), 2000, 2000);
    tl.appendLyric(QStringLiteral("/пес"), 3000, 3000);
    tl.appendLyric(QStringLiteral("ню! "), 3500, 3500);
    saveSongContainer(path, tl, minus, plus, image, false, QString());
    EXPECT_EQ(tl[0].lyric, QStringLiteral("/Мы ")) << "the timeline is left as it was";

    TEProFile f;
    ASSERT_TRUE(f.loadEproFile(path));
    std::vector<int> types;
    for (const TEProBlock& b : f.EProHeader().arrBlock) types.push_back(b.TipBlock);
    EXPECT_EQ(types, (std::vector<int>{5, 3, 0, 1}));
    EXPECT_EQ(f.GetSongText(), QStringLiteral("quindo.karaoke ver=02 crc=00000000 \r\n1000=Мы \r\n1500:1600=по\r\n"
                                              "2000=ют \r\n3000=/пес\r\n3500=ню! \r\n"));
    EXPECT_EQ(TEProFile::GetTextForFind(path), QStringLiteral("ПОЮТ ПЕСНЮ"));

    // An empty timeline: no text block and no trailer; the file ends with the minus.
    LyricTimeline empty;
    saveSongContainer(path, empty, minus, QByteArrayView(), QByteArrayView(), false, QString());
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.endsWith(minus));
    ASSERT_TRUE(f.loadEproFile(path));
    ASSERT_EQ(f.EProHeader().NumbBlock, 1);
    EXPECT_EQ(f.EProHeader().arrBlock[0].TipBlock, tb_Minus);
    EXPECT_FALSE(f.trailerLength().has_value());
}
