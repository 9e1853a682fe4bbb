/*
 * Reads and writes a block container: two signature bytes, two version bytes, a block count, a
 * directory of type-and-length entries, the blocks back to back in directory order, and optionally
 * a trailer of zlib-packed UTF-16LE search words ending in a mark byte and their 16-bit length.
 * Saving builds header and trailer in memory and passes them, with each block as memory or as a
 * byte range of an existing file, to fileio::writePartsAtomically. Loading reads the whole file
 * into buffer_ with header_ parsed from it, or only the directory or the tail.
 * saveSongTextIntoContainer swaps the tb_TextSong block under a write lock, copying the other
 * blocks from the file.
 */
#include "eprofile.h"

#include "fileio.h"
#include "lyricfile.h"
#include "lyrictimeline.h"
#include "zlibio.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace {

constexpr uint8_t kSig0 = 0xAC;
constexpr uint8_t kSig1 = 0xDC;
constexpr uint8_t kTrailerMark = 0xAC;
constexpr int kSupportedVersion = 1;
// Header: two signature bytes, two version bytes and the count; each entry is a type byte and four
// length bytes.
constexpr qsizetype kHeadSize = 5;
constexpr qsizetype kEntrySize = 5;

QString withPath(const char* text, const QString& path) { return QString::fromUtf8(text) + u'\r' + path; }

// Low byte first for each UTF-16 code unit: "Aé" becomes 41 00 E9 00.
QByteArray toUtf16Le(const QString& text) {
    QByteArray out;
    out.resize(text.size() * 2);
    char* d = out.data();
    for (QChar c : text) {
        *d++ = char(c.unicode() & 0xFF);
        *d++ = char(c.unicode() >> 8);
    }
    return out;
}

// An odd last byte is ignored.
QString fromUtf16Le(QByteArrayView bytes) {
    QString out;
    out.resize(bytes.size() / 2);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = QChar(char16_t(s[2 * i] | s[2 * i + 1] << 8));
    return out;
}

// The zlib stream of the words, dropping whole words from the end until the
// stream fits in the trailer's 16-bit length.
QByteArray compressSearchWords(const QString& words) {
    QByteArray packed = zlibio::compress(toUtf16Le(words));
    // The whole word list is tried first; bisection runs only when it does not fit.
    if (packed.size() <= TEProFile::kMaxTrailerStream) return packed;
    const QStringList list = words.split(u' ');
    // Largest prefix of words that fits, by bisection over the word count.
    qsizetype lo = 0, hi = list.size() - 1;
    QByteArray best;
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        QByteArray p = zlibio::compress(toUtf16Le(list.first(mid).join(u' ')));
        if (p.size() <= TEProFile::kMaxTrailerStream) {
            lo = mid;
            best = std::move(p);
        } else {
            hi = mid - 1;
        }
    }
    // If not even one word fits, no stream comes back and trailerBytes writes no trailer.
    if (lo == 0) return QByteArray();
    if (best.isEmpty()) best = zlibio::compress(toUtf16Le(list.first(lo).join(u' ')));
    return best;
}

}  // namespace

const char* tipBlockName(uint8_t type) {
    switch (type) {
    case tb_Minus: return "tb_Minus";
    case tb_Plus: return "tb_Plus";
    case tb_Vocal: return "tb_Vocal";
    case tb_TextSong: return "tb_TextSong";
    case tb_TextForFind: return "tb_TextForFind";
    case tb_Image: return "tb_Image";
    default: return "unknown";
    }
}

TEProFile::~TEProFile() { ClearData(); }

void TEProFile::ClearData() {
    buffer_ = QByteArray();
    header_ = TEProHeader();
}

namespace {

// The signature, the version and the directory of the blocks.
QByteArray headerBytes(const std::vector<TEProSaveData>& blocks, const QString& fileName) {
    if (blocks.size() > 255) throw UserError(withPath("Слишком много блоков!", fileName));
    QByteArray out;
    out.reserve(kHeadSize + kEntrySize * qsizetype(blocks.size()));
    // The version is a zero byte then kSupportedVersion, read back as b[2]*256 + b[3]; the count
    // byte limits blocks to 255.
    out.append(char(kSig0)).append(char(kSig1)).append(char(0)).append(char(kSupportedVersion));
    out.append(char(blocks.size()));
    for (const TEProSaveData& b : blocks) {
        // A block with length needs its data in memory or a file to copy from.
        if (!b.OffData && b.lenData > 0 && b.file.isEmpty()) throw std::invalid_argument("block without data");
        out.append(char(b.tipBlock));
        // Little-endian: 0x00012345 is written 45 23 01 00.
        for (int k = 0; k < 4; ++k) out.append(char((b.lenData >> (8 * k)) & 0xFF));
    }
    return out;
}

QByteArray trailerBytes(const QString& textForFind) {
    const QByteArray words = textForFind.isEmpty() ? QByteArray() : compressSearchWords(textForFind);
    if (words.isEmpty()) return {};
    QByteArray out = words;
    // Mark and length come last so a reader finds the stream from the file's end alone: 200 stream
    // bytes are followed by the mark and C8 00.
    out.append(char(kTrailerMark));
    out.append(char(words.size() & 0xFF)).append(char((words.size() >> 8) & 0xFF));
    return out;
}

}  // namespace

QByteArray TEProFile::renderEproFile(const std::vector<TEProSaveData>& blocks, const QString& textForFind,
                                     const QString& fileName) {
    QByteArray out = headerBytes(blocks, fileName);
    for (const TEProSaveData& b : blocks) {
        // Only in-memory blocks can be rendered; a block naming a file raises.
        if (!b.file.isEmpty()) throw std::invalid_argument("block in a file");
        if (b.lenData > 0) out.append(reinterpret_cast<const char*>(b.OffData), qsizetype(b.lenData));
    }
    out.append(trailerBytes(textForFind));
    return out;
}

bool TEProFile::saveEproFile(const QString& fileName, const std::vector<TEProSaveData>& blocks,
                             const QString& textForFind) {
    const QByteArray head = headerBytes(blocks, fileName);
    const QByteArray trailer = trailerBytes(textForFind);
    std::vector<fileio::Part> parts;
    parts.push_back(fileio::Part::data(head));
    for (const TEProSaveData& b : blocks) {
        if (b.lenData == 0) continue;
        // A zero-length block keeps its directory entry but adds no bytes; file blocks copy
        // lenData bytes from fileOffset of their source.
        if (!b.file.isEmpty())
            parts.push_back(fileio::Part::range(b.file, b.fileOffset, b.lenData));
        else
            parts.push_back(fileio::Part::data(QByteArrayView(reinterpret_cast<const char*>(b.OffData), b.lenData)));
    }
    if (!trailer.isEmpty()) parts.push_back(fileio::Part::data(trailer));
    QString why;
    if (!fileio::writePartsAtomically(fileName, parts, &why))
        throw UserError(withPath("Ошибка создания файла!", fileName) + u'\r' + why);
    return true;
}

namespace {

// Opens a container for reading, or raises why not.
void openContainer(QFile& f, const QString& fileName) {
    const QString why = fileio::whyNotReadable(fileName);
    // fileio's reason is raised as it is only when it reports a non-regular file; any other path
    // that is no regular file gets a not-found error.
    if (!why.isEmpty() && why.startsWith(QStringLiteral("Это не обычный файл"))) throw UserError(why);
    if (!fileio::isRegularFile(fileName)) throw UserError(withPath("Файл не найден!", fileName));
    QString error;
    if (!fileio::openRegularFile(f, fileName, &error))
        throw UserError(withPath("Ошибка чтения файла!", fileName) + u'\r' + error);
}

// The directory of a container over its first bytes (len of them; the whole
// file is fileSize bytes); raises for a signature, version or directory that
// is wrong.
TEProHeader parseDirectory(const unsigned char* b, qsizetype len, qint64 fileSize, const QString& fileName) {
    if (fileSize > TEProFile::kMaxContainerBytes) throw UserError(withPath("Файл слишком большой!", fileName));
    // Checks go in order of the bytes needed, so under 2 bytes is a bad signature and under 4 or 5
    // is damage.
    if (len < 2 || b[0] != kSig0 || b[1] != kSig1)
        throw UserError(withPath("Файл не имеет требуемой сигнатуры!", fileName));
    if (len < 4) throw UserError(withPath("Файл повреждён!", fileName));
    if (b[2] * 256 + b[3] > kSupportedVersion)
        throw UserError(withPath("Версия файла больше чем поддерживаемая!", fileName));
    if (len < kHeadSize) throw UserError(withPath("Файл повреждён!", fileName));
    const int n = b[4];
    // The directory must lie within the bytes given: with 2 blocks that is 5 + 10 = 15 bytes.
    if (kHeadSize + kEntrySize * n > len) throw UserError(withPath("Файл повреждён!", fileName));
    TEProHeader header;
    header.NumbBlock = uint8_t(n);
    header.arrBlock.reserve(size_t(n));
    // Lengths 100 and 50 after a 15-byte header give offsets 15 and 115, and the file must hold at
    // least 165 bytes.
    qint64 offset = kHeadSize + kEntrySize * n;
    for (int i = 0; i < n; ++i) {
        const unsigned char* e = b + kHeadSize + kEntrySize * i;
        TEProBlock block;
        block.TipBlock = TTipBlock(e[0]);
        block.LenDataBlock = uint32_t(e[1]) | uint32_t(e[2]) << 8 | uint32_t(e[3]) << 16 | uint32_t(e[4]) << 24;
        if (offset + qint64(block.LenDataBlock) > fileSize) throw UserError(withPath("Файл повреждён!", fileName));
        block.OffsetDataBlock = int32_t(offset);
        offset += block.LenDataBlock;
        header.arrBlock.push_back(block);
    }
    return header;
}

}  // namespace

bool TEProFile::loadEproFile(const QString& fileName) {
    QFile f;
    openContainer(f, fileName);
    ClearData();
    fileName_ = fileName;
    // The whole file is read into memory, so its size is checked first.
    if (f.size() > kMaxContainerBytes) throw UserError(withPath("Файл слишком большой!", fileName));
    QByteArray bytes = f.read(f.size());
    if (bytes.size() != f.size()) throw UserError(withPath("Ошибка чтения файла!", fileName) + u'\r' + f.errorString());
    f.close();
    return loadEproBytes(std::move(bytes), fileName);
}

TEProHeader TEProFile::readDirectory(const QString& fileName) {
    QFile f;
    openContainer(f, fileName);
    const qint64 size = f.size();
    // At most the largest directory a one-byte count allows, 5 + 5*255 bytes; the real size is
    // passed so block ends are still checked.
    const QByteArray head = f.read(std::min<qint64>(size, kHeadSize + kEntrySize * 255));
    if (head.size() != std::min<qint64>(size, kHeadSize + kEntrySize * 255))
        throw UserError(withPath("Ошибка чтения файла!", fileName) + u'\r' + f.errorString());
    return parseDirectory(reinterpret_cast<const unsigned char*>(head.constData()), head.size(), size, fileName);
}

bool TEProFile::loadEproBytes(QByteArray bytes, const QString& fileName) {
    ClearData();
    fileName_ = fileName;
    TEProHeader header =
        parseDirectory(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), bytes.size(), fileName);
    buffer_ = std::move(bytes);
    header_ = std::move(header);
    return true;
}

QString TEProFile::readSongText(const QString& fileName) {
    const TEProHeader directory = readDirectory(fileName);
    // Only the first song-text block is read; a container without one gives an empty string.
    for (const TEProBlock& b : directory.arrBlock) {
        if (b.TipBlock != tb_TextSong) continue;
        QFile f;
        openContainer(f, fileName);
        if (!f.seek(b.OffsetDataBlock)) throw UserError(withPath("Ошибка чтения файла!", fileName));
        const QByteArray block = f.read(b.LenDataBlock);
        if (block.size() != qsizetype(b.LenDataBlock))
            throw UserError(withPath("Ошибка чтения файла!", fileName) + u'\r' + f.errorString());
        QByteArray raw;
        // Inflation is capped at kMaxInflatedBytes; oversized and corrupt streams raise different
        // errors.
        switch (zlibio::decompress(block, raw, kMaxInflatedBytes)) {
        case zlibio::InflateStatus::Ok: return fromUtf16Le(raw);
        case zlibio::InflateStatus::TooLarge: throw UserError(withPath("Текст песни слишком большой!", fileName));
        case zlibio::InflateStatus::Corrupt: break;
        }
        throw UserError(withPath("Текст песни повреждён!", fileName));
    }
    return QString();
}

QByteArrayView TEProFile::GetBlockData(TTipBlock type) const {
    if (header_.NumbBlock == 0) return QByteArrayView();
    for (const TEProBlock& block : header_.arrBlock) {
        if (block.TipBlock != type) continue;
        // The first block of the type, as a view into buffer_ valid until the next load or
        // ClearData; an offset outside buffer_ gives an empty view.
        if (block.OffsetDataBlock < 0 || block.OffsetDataBlock >= buffer_.size()) return QByteArrayView();
        return QByteArrayView(buffer_.constData() + block.OffsetDataBlock, qsizetype(block.LenDataBlock));
    }
    return QByteArrayView();
}

QString TEProFile::GetSongText() const {
    const QByteArrayView block = GetBlockData(tb_TextSong);
    if (block.isEmpty()) return QString();
    QByteArray raw;
    switch (zlibio::decompress(block, raw, kMaxInflatedBytes)) {
    case zlibio::InflateStatus::Ok: return fromUtf16Le(raw);
    case zlibio::InflateStatus::TooLarge: throw UserError(withPath("Текст песни слишком большой!", fileName_));
    case zlibio::InflateStatus::Corrupt: break;
    }
    throw UserError(withPath("Текст песни повреждён!", fileName_));
}

std::optional<uint16_t> TEProFile::trailerLength() const {
    if (buffer_.isEmpty()) return std::nullopt;
    // The trailer must fill exactly the bytes after the last block: blocks ending at 1000 in a
    // 1203-byte file leave 203, so the length must be 200.
    qint64 end = kHeadSize + kEntrySize * header_.NumbBlock;
    for (const TEProBlock& block : header_.arrBlock) end += block.LenDataBlock;
    const qint64 rest = buffer_.size() - end;
    if (rest < 3) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.constData());
    const qsizetype len = buffer_.size();
    if (b[len - 3] != kTrailerMark) return std::nullopt;
    const uint16_t l = uint16_t(b[len - 2] | b[len - 1] << 8);
    if (qint64(l) + 3 != rest) return std::nullopt;
    return l;
}

// Works from the tail alone, without the directory: the last three bytes must be the mark and a
// nonzero length no longer than the bytes before them, and the stream is the l bytes just before
// that footer.
QString TEProFile::textForFindFromTail(QByteArrayView tail, const QString& fileName) {
    const qsizetype n = tail.size();
    if (n < 3) return QString();
    const auto* b = reinterpret_cast<const unsigned char*>(tail.data());
    if (b[n - 3] != kTrailerMark) return QString();
    const qsizetype l = b[n - 2] | b[n - 1] << 8;
    if (l == 0 || l > n - 3) return QString();
    QByteArray raw;
    switch (zlibio::decompress(tail.sliced(n - 3 - l, l), raw, kMaxInflatedBytes)) {
    case zlibio::InflateStatus::Ok: return fromUtf16Le(raw);
    case zlibio::InflateStatus::TooLarge: throw UserError(withPath("Слова для поиска слишком велики!", fileName));
    case zlibio::InflateStatus::Corrupt: break;
    }
    throw UserError(withPath("Слова для поиска повреждены!", fileName));
}

QString TEProFile::GetTextForFind(const QString& fileName) {
    QFile f;
    if (!fileio::openRegularFile(f, fileName)) return QString();
    const qint64 size = f.size();
    // Failing to open, seek or read gives an empty string, while a bad or oversized stream raises.
    const qint64 take = std::min<qint64>(size, kTextForFindWindow);
    if (!f.seek(size - take)) return QString();
    const QByteArray tail = f.read(take);
    if (tail.size() != take) return QString();
    return textForFindFromTail(tail, fileName);
}

QString buildSearchWords(const QString& text) {
    // Words split at codes up to 47 and at these signs, so digits stay inside words; each is
    // upper-cased, dropped at two characters or fewer, cut to ten and kept once in first-seen
    // order: "Hello, hello world!" gives "HELLO WORLD".
    static const QString signs = QStringLiteral("@\\/!#$%^&*()|:\"-=_+,.?><;");
    QStringList words;
    QSet<QString> seen;
    auto flush = [&](QString& word) {
        if (word.isEmpty()) return;
        QString w = word.toUpper();
        word.clear();
        if (w.size() <= 2) return;
        if (w.size() > 10) w.truncate(10);
        if (seen.contains(w)) return;
        seen.insert(w);
        words << w;
    };
    QString word;
    for (QChar c : text) {
        if (c.unicode() <= 47 || signs.contains(c))
            flush(word);
        else
            word += c;
    }
    flush(word);
    return words.join(u' ');
}

QString searchWordsOf(const LyricTimeline& timeline) {
    QString all;
    // Pieces are joined with nothing between them, so word breaks come only from characters inside
    // them.
    for (const TMyLyric& l : std::as_const(timeline.arrLyric)) all += l.lyric;
    return buildSearchWords(all);
}

void saveSongTextIntoContainer(const QString& fileName, const QString& text, const QString& textForFind) {
    // Only the directory is read; the blocks kept are copied from the file,
    // which nobody else replaces meanwhile.
    const fileio::WriteLock lock(fileName);
    // The lock is held until return, across reading the directory and writing the file.
    if (!lock.locked()) throw UserError(withPath("Ошибка создания файла!", fileName) + u'\r' + lock.error());
    const TEProHeader directory = TEProFile::readDirectory(fileName);
    const QByteArray packedText = text.isEmpty() ? QByteArray() : zlibio::compress(toUtf16Le(text));
    const TEProSaveData textBlock{
        tb_TextSong, reinterpret_cast<const uint8_t*>(packedText.constData()), uint32_t(packedText.size()), {}, 0};
    std::vector<TEProSaveData> blocks;
    // Empty text gives no text block: textPlaced starts true, so every old song-text block is
    // dropped.
    bool textPlaced = packedText.isEmpty();
    for (const TEProBlock& b : directory.arrBlock) {
        if (b.TipBlock == tb_TextSong) {
            if (!textPlaced) {
                blocks.push_back(textBlock);
                textPlaced = true;
            }
            continue;  // a second song-text block would never be read
        }
        // With no song-text block before it, the new one goes just ahead of the first minus or
        // plus.
        if (!textPlaced && (b.TipBlock == tb_Minus || b.TipBlock == tb_Plus)) {
            blocks.push_back(textBlock);
            textPlaced = true;
        }
        // Other blocks are copied from this same file at their old offset and length; a text block
        // that found no place goes last.
        blocks.push_back(TEProSaveData{b.TipBlock, nullptr, b.LenDataBlock, fileName, b.OffsetDataBlock});
    }
    if (!textPlaced) blocks.push_back(textBlock);
    // Search words are written only with a text; without one there is no trailer.
    TEProFile::saveEproFile(fileName, blocks, text.isEmpty() ? QString() : textForFind);
}

namespace {

// The picture, the song text, the minus and the plus as saveSongContainer orders them.
void saveSongBlocks(const QString& fileName, const LyricTimeline& timeline, const TEProSaveData& minus,
                    const TEProSaveData& plus, const TEProSaveData& image, bool saveFont,
                    const QString& lyricFontName) {
    if (timeline.countLyric() > LyricTimeline::kMaxSyllables) throw UserError::tooManySyllables();
    std::vector<TEProSaveData> blocks;
    // Order: picture if any, text if any, minus always (a zero-length one keeps its entry), plus
    // if any; packedText must outlive saveEproFile, as the block points into it.
    if (image.lenData > 0) blocks.push_back(image);
    const QString text = buildLyricText(timeline, saveFont, lyricFontName);
    QByteArray packedText;
    QString words;
    if (!text.isEmpty()) {
        packedText = zlibio::compress(toUtf16Le(text));
        blocks.push_back(TEProSaveData{
            tb_TextSong, reinterpret_cast<const uint8_t*>(packedText.constData()), uint32_t(packedText.size()), {}, 0});
        words = searchWordsOf(timeline);
    }
    blocks.push_back(minus);
    if (plus.lenData > 0) blocks.push_back(plus);
    TEProFile::saveEproFile(fileName, blocks, words);
}

TEProSaveData memoryBlock(TTipBlock type, QByteArrayView data) {
    // The block points into data without copying, so data must outlive the save.
    return TEProSaveData{type, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), {}, 0};
}

TEProSaveData fileBlock(TTipBlock type, const QString& path) {
    // An empty path gives a zero-length block, left out for picture and plus but kept for minus.
    if (path.isEmpty()) return TEProSaveData{type, nullptr, 0, {}, 0};
    QFile f;
    QString why;
    if (!fileio::openRegularFile(f, path, &why)) {
        if (why.startsWith(QStringLiteral("Это не обычный файл"))) throw UserError(why);
        throw UserError(withPath("Ошибка чтения файла!", path) + u'\r' + why);
    }
    // Only the size is taken now, against the 32-bit length field; the bytes are copied from
    // offset 0 when the container is written.
    if (f.size() > qint64(UINT32_MAX)) throw UserError(withPath("Файл слишком большой!", path));
    return TEProSaveData{type, nullptr, uint32_t(f.size()), path, 0};
}

}  // namespace

void saveSongContainer(const QString& fileName, const LyricTimeline& timeline, QByteArrayView minus,
                       QByteArrayView plus, QByteArrayView image, bool saveFont, const QString& lyricFontName) {
    saveSongBlocks(fileName, timeline, memoryBlock(tb_Minus, minus), memoryBlock(tb_Plus, plus),
                   memoryBlock(tb_Image, image), saveFont, lyricFontName);
}

void saveSongContainerFromFiles(const QString& fileName, const LyricTimeline& timeline, const QString& minusPath,
                                const QString& plusPath, const QString& imagePath, bool saveFont,
                                const QString& lyricFontName) {
    saveSongBlocks(fileName, timeline, fileBlock(tb_Minus, minusPath), fileBlock(tb_Plus, plusPath),
                   fileBlock(tb_Image, imagePath), saveFont, lyricFontName);
}
