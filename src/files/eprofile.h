#pragma once
// The song container (.pro+): backing track, vocal track, timed lyric text and
// a picture in one file, with a search-word trailer at the very end.
//
//   0        AC DC                      signature
//   2        version, 16-bit big-endian (1 is written; 0 and 1 are read)
//   4        N, number of blocks
//   5        N directory entries: type byte, 32-bit little-endian length
//   5 + 5N   the blocks' data in directory order, without gaps
//   [end]    optional trailer: zlib stream of the UTF-16LE search words,
//            the byte AC, the stream's length as 16-bit little-endian
//
// The reader checks the directory and every block against the file's size.
// Failures of the reader and the writer raise UserError, whose message is a
// fixed Russian text, a carriage return and the file path.
#include "usererror.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class LyricTimeline;

enum TTipBlock : uint8_t {
    tb_Minus = 0,        // backing track: the audio file's bytes as loaded
    tb_Plus = 1,         // vocal track, the same way
    tb_Vocal = 2,        // defined, never written or read
    tb_TextSong = 3,     // zlib stream of the UTF-16LE timed lyric text
    tb_TextForFind = 4,  // defined; the search words live in the trailer
    tb_Image = 5,        // a JPEG file's bytes
};

// "tb_Minus" ... "tb_Image", or "unknown" for other type bytes.
const char* tipBlockName(uint8_t type);

// A directory entry in memory.
struct TEProBlock {
    TTipBlock TipBlock = tb_Minus;
    uint32_t LenDataBlock = 0;
    int32_t OffsetDataBlock = 0;  // from the start of the file
};

struct TEProHeader {
    uint8_t NumbBlock = 0;
    std::vector<TEProBlock> arrBlock;
};

// One block handed to the writer; the bytes are not owned. A block with a
// file and no data is lenData bytes of that file from fileOffset on, copied
// into the container without being read whole.
struct TEProSaveData {
    TTipBlock tipBlock = tb_Minus;
    const uint8_t* OffData = nullptr;
    uint32_t lenData = 0;
    QString file;
    qint64 fileOffset = 0;
};

class TEProFile {
public:
    TEProFile() = default;
    TEProFile(const TEProFile&) = delete;
    TEProFile& operator=(const TEProFile&) = delete;
    virtual ~TEProFile();

    // Writes a container with the blocks in list order and, when textForFind is
    // not empty, the search-word trailer (cut to whole words when its stream
    // would exceed 65535 bytes). The file is written beside fileName and
    // renamed over it only when every byte was written, so on failure an old
    // container stays as it was. Raises "Ошибка создания файла!", the path and
    // the system's reason (each after a carriage return) on failure.
    static bool saveEproFile(const QString& fileName, const std::vector<TEProSaveData>& blocks,
                             const QString& textForFind);
    // The bytes saveEproFile writes (blocks in memory only). Raises (naming
    // fileName) for more than 255 blocks.
    static QByteArray renderEproFile(const std::vector<TEProSaveData>& blocks, const QString& textForFind,
                                     const QString& fileName = QString());

    // Reads a whole container. Raises "Файл не найден!" or "Это не обычный
    // файл: PATH" (the instance keeps what it held), or after emptying the
    // instance: "Ошибка чтения файла!" and the system's reason (cannot read), "Файл не имеет требуемой сигнатуры!",
    // "Версия файла больше чем поддерживаемая!", "Файл повреждён!" (directory or a block outside the file), "Файл
    // слишком большой!" (beyond kMaxContainerBytes).
    bool loadEproFile(const QString& fileName);
    // The same over bytes already read; fileName only names the file in messages.
    bool loadEproBytes(QByteArray bytes, const QString& fileName);
    // The directory of a container file, read from its first bytes only and
    // checked against its size (the blocks' offsets filled in); raises as
    // loadEproFile does.
    static TEProHeader readDirectory(const QString& fileName);
    // The song text of a container file, reading its directory and the
    // song-text block only; raises as loadEproFile and GetSongText do.
    static QString readSongText(const QString& fileName);

    // Data of the first block of that type, pointing into this instance's
    // buffer (valid until ClearData, the next load or destruction); a null view
    // when there is none.
    QByteArrayView GetBlockData(TTipBlock type) const;

    // The song text; empty when there is no song-text block. Raises "Текст
    // песни повреждён!" when the block does not decompress and "Текст песни
    // слишком большой!" when it would exceed kMaxInflatedBytes.
    QString GetSongText() const;

    // The search words of a container file, read from its last bytes only;
    // empty when the file cannot be opened or has no trailer. Raises "Слова
    // для поиска повреждены!" / "Слова для поиска слишком велики!" when the
    // trailer's stream does not decompress or is too large.
    static QString GetTextForFind(const QString& fileName);
    // The same over the file's last bytes (up to kTextForFindWindow of them).
    static QString textForFindFromTail(QByteArrayView tail, const QString& fileName = QString());

    // Releases the buffer and empties the directory.
    void ClearData();

    const TEProHeader& EProHeader() const { return header_; }
    uint32_t lenEProFileBuff() const { return uint32_t(buffer_.size()); }
    const QByteArray& EProFileBuff() const { return buffer_; }
    const QString& fileName() const { return fileName_; }
    // Length of the search-word stream when the bytes after the last block are
    // exactly one trailer.
    std::optional<uint16_t> trailerLength() const;

    static constexpr qint64 kMaxContainerBytes = 0x7FFFFFFF;
    static constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;
    // The trailer's stream with its AC byte and length: at most this many
    // bytes at the end of the file.
    static constexpr qsizetype kTextForFindWindow = 65535 + 3;
    static constexpr qsizetype kMaxTrailerStream = 65535;

private:
    QByteArray buffer_;
    TEProHeader header_;
    QString fileName_;
};

// The search words of a lyric text: separators and the 25 signs
// @ \ / ! # $ % ^ & * ( ) | : " - = _ + , . ? > < ; split words, words are
// upper-cased, words of one or two characters are dropped, longer ones are cut
// to 10 characters, repeats are dropped; joined by single spaces.
QString buildSearchWords(const QString& text);

// What the editor's container save writes for a song: the picture (when
// image is not empty), the song text (buildLyricText of the timeline, when
// not empty, without the first "/" of entry 0), the minus and the plus
// (when not empty), in that order, with the search words of all entry texts.
// Raises the writer's errors, and UserError::tooManySyllables() for a timeline over
// LyricTimeline::kMaxSyllables (nothing written).
void saveSongContainer(const QString& fileName, const LyricTimeline& timeline, QByteArrayView minus,
                       QByteArrayView plus, QByteArrayView image, bool saveFont, const QString& lyricFontName);
// The same with the minus, the plus and the picture copied from their files
// (plusPath and imagePath may be empty), never read whole. Raises "Файл
// слишком большой!" for a file over 4 GiB - 1 and the reader's messages for
// one that cannot be read.
void saveSongContainerFromFiles(const QString& fileName, const LyricTimeline& timeline, const QString& minusPath,
                                const QString& plusPath, const QString& imagePath, bool saveFont,
                                const QString& lyricFontName);

// The search words of a timeline: buildSearchWords over all its texts.
QString searchWordsOf(const LyricTimeline& timeline);

// F5 on a song container: the container is written anew (beside it, then
// renamed over it) with songText (a timed lyric text) in place of its
// song-text block and textForFind as its search words; every other block is
// kept byte for byte and in its place. A container without a song text gets
// one before its first sound block; an empty songText removes it. Bytes after
// the last block (the old search words, or a tag that older versions
// appended) are not kept. The other blocks are copied from the old file, never
// read whole. Raises the reader's and the writer's errors; the old container
// is then left as it was.
void saveSongTextIntoContainer(const QString& fileName, const QString& songText, const QString& textForFind);
