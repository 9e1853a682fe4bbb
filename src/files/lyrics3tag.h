#pragma once
// The tag blocks at the end of an audio file: a Lyrics3 v2.00 block followed by
// an ID3v1 tag,
//
//     [audio][APE tag?][Lyrics3 block?][ID3v1 tag?]
//
// Everything here works on bytes first and on paths second. Readers check every
// offset against the bytes they have; the writer only changes the bytes from
// where the old tag tail began (audio, ID3v2 and APE tags before it are copied
// as they are) and replaces the file as a whole.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace lyrics3 {

inline constexpr int kId3v1Size = 128;
inline constexpr int kMaxFieldSize = 99999;   // five size digits
inline constexpr int kMaxBlockSize = 999999;  // six size digits
// How many tag blocks at the end of a file are peeled off at most (stacked
// blocks or repeated ID3v1 tags written by careless taggers).
inline constexpr int kMaxPeel = 16;

// Random access to the bytes of a file or of a file image in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // Exactly len bytes from offset, or false (nothing partial).
    virtual bool read(qint64 offset, qint64 len, QByteArray& out) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(QByteArrayView bytes) : bytes_(bytes) {}
    qint64 size() const override { return bytes_.size(); }
    bool read(qint64 offset, qint64 len, QByteArray& out) const override;

private:
    QByteArrayView bytes_;
};

struct Field {
    QByteArray id;    // three characters, A-Z or 0-9
    QByteArray data;  // at most kMaxFieldSize bytes
    bool operator==(const Field&) const = default;
};

// The decoded ID3v1 / ID3v1.1 fields (trailing zeros and spaces removed).
struct Id3v1Info {
    QByteArray title, artist, album, year, comment;
    int track = 0;    // 0 when the tag is v1.0
    int genre = 255;  // 255 = none
};

// Where the tag tail of a file lies and what it holds.
struct TagTail {
    qint64 tailStart = 0;  // first byte of the tag tail = end of the bytes kept
    qint64 fileSize = 0;
    bool hasId3v1 = false;
    QByteArray id3v1;            // the outermost ID3v1 tag, 128 bytes, when present
    bool hasLyrics3 = false;     // a Lyrics3 block (v2.00 or v1) was found
    int lyrics3Version = 0;      // of the outermost block: 2, 1, or 0 for none
    bool fieldsDamaged = false;  // the outermost v2 block's field list did not parse
    QList<Field> fields;         // of the outermost block (a v1 text becomes LYR)
    int blocksPeeled = 0;        // Lyrics3 blocks and ID3v1 tags in the tail
};

// Locates the tag tail. Never reads outside the source; a block whose frame
// does not hold together (size digits, LYRICSBEGIN at the computed start) is
// not a block, and what stands before it counts as audio.
TagTail locateTail(const ByteSource& src);
TagTail locateTail(QByteArrayView fileBytes);

// Parses the fields of a Lyrics3 v2.00 block's body (the bytes between
// "LYRICSBEGIN" and the size digits). False when the fields do not fill the
// body exactly or a header is malformed.
bool parseFields(QByteArrayView body, QList<Field>& fields);

// An empty ID3v1 tag: "TAG", zeros, genre 255.
QByteArray emptyId3v1();
Id3v1Info decodeId3v1(QByteArrayView tag);

// The tag object: the ID3v1 tag and the Lyrics3 v2.00 fields of one file.
class TID3v1Tag {
public:
    // Reads the file's tag tail. A file without tags, a missing or unreadable
    // file gives an empty tag; the result tells whether the file was read.
    bool LoadFromFile(const QString& path);
    void loadFromBytes(QByteArrayView fileBytes);

    // The data of the last LYR field (code page 1251), empty when none.
    QString GetLyrics() const;
    // Sets the first LYR field (added when missing) and drops any further LYR
    // fields, so that what is set is what GetLyrics reads back. Empty text
    // removes the LYR field.
    void SetLyrics(const QString& text);

    // Replaces the tag tail of path (every Lyrics3 block and ID3v1 tag at its
    // end) by this tag's Lyrics3 block and ID3v1 tag; creates the file when it
    // does not exist. The file is replaced as a whole (replaceFileTail): on any
    // failure it is left as it was and error says why.
    bool SaveToFile(const QString& path, QString* error = nullptr) const;

    // The bytes that SaveToFile puts at the end of the file: the Lyrics3 block
    // with IND first, then the ID3v1 tag (an empty one when there was none).
    // Empty with error set when a field or the block exceeds its size digits.
    QByteArray renderTail(QString* error = nullptr) const;

    const QList<Field>& fields() const { return fields_; }
    QList<Field>& fields() { return fields_; }
    bool hasId3v1() const { return !id3v1_.isEmpty(); }
    QByteArray id3v1() const { return id3v1_.isEmpty() ? emptyId3v1() : id3v1_; }
    void setId3v1(const QByteArray& tag128) { id3v1_ = tag128; }

private:
    QByteArray indData() const;

    QList<Field> fields_;
    QByteArray id3v1_;
};

// Removes the Lyrics3 block(s) and the ID3v1 tag at the end of path by cutting
// the file where the tail begins; a file without them is not touched. True when
// the file is as asked (also when there was nothing to remove).
bool removeLyrics3(const QString& path, QString* error = nullptr);

// Replaces the bytes of path from tailStart on by tail: the bytes before
// tailStart and tail go to a new file beside path, which is flushed, read back
// and renamed over path (fileio::replaceTailAtomically). On any failure, or a
// crash at any moment, path holds its old bytes or all the new ones; error
// says why (the system's reason) and names the path. oldTail must be the
// file's current bytes from tailStart on.
bool replaceFileTail(const QString& path, qint64 tailStart, const QByteArray& oldTail, const QByteArray& tail,
                     QString* error = nullptr);

}  // namespace lyrics3
