/*
 * Reads and rewrites the tag tail at the end of an audio file: Lyrics3 v2.00 and v1 blocks and
 * ID3v1 tags. locateTail walks back from the end through a ByteSource (a file through FileSource,
 * or memory through MemorySource), peeling up to kMaxPeel blocks, keeping only the outermost
 * Lyrics3 fields and ID3v1 tag, and setting tailStart where the kept bytes end. TID3v1Tag loads
 * that result, edits the LYR field as code page 1251 text, and renderTail builds a new v2.00
 * block, IND first, followed by the ID3v1 tag. SaveToFile re-locates the current tail and rewrites
 * the file only when the new tail differs; removeLyrics3 truncates the file at tailStart instead.
 */
#include "lyrics3tag.h"

#include "cp1251.h"
#include "fileio.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lyrics3 {

namespace {

constexpr QByteArrayView kBegin = "LYRICSBEGIN";
constexpr QByteArrayView kEnd200 = "LYRICS200";
constexpr QByteArrayView kEndV1 = "LYRICSEND";
// The v1 search for LYRICSBEGIN reaches back at most this many text bytes before LYRICSEND.
constexpr int kV1MaxText = 5100;

// The file size is taken once, at construction, and every read is checked against that value. A
// short read returns false, keeping the all-or-nothing rule of ByteSource. The QFile is held by
// reference, so it must outlive the source.
class FileSource final : public ByteSource {
public:
    explicit FileSource(QFile& f) : f_(f), size_(f.size()) {}
    qint64 size() const override { return size_; }
    bool read(qint64 offset, qint64 len, QByteArray& out) const override {
        // The check is written as len > size_ - offset so that offset + len cannot overflow.
        if (offset < 0 || len < 0 || offset > size_ || len > size_ - offset) return false;
        if (!f_.seek(offset)) return false;
        out = f_.read(len);
        return out.size() == len;
    }

private:
    QFile& f_;
    qint64 size_;
};

bool allDigits(QByteArrayView b) {
    if (b.isEmpty()) return false;
    for (char c : b)
        if (c < '0' || c > '9') return false;
    return true;
}

// Callers check allDigits first; with at most six digits the value stays below 1000000.
qint64 digitsValue(QByteArrayView b) {
    qint64 v = 0;
    for (char c : b) v = v * 10 + (c - '0');
    return v;
}

bool validId(QByteArrayView id) {
    if (id.size() != 3) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

QByteArray zeroPadded(qint64 value, int width) { return QByteArray::number(value).rightJustified(width, '0'); }

// Examples: "Song\0\0\0" gives "Song", and "Abc   " gives "Abc". Spaces after the first zero byte
// are cut off together with it.
QByteArray trimField(QByteArrayView b) {
    qsizetype n = b.size();
    // The text of a field ends at its first zero byte; trailing spaces pad it.
    const qsizetype zero = b.indexOf('\0');
    if (zero >= 0) n = zero;
    while (n > 0 && b[n - 1] == ' ') --n;
    return b.first(n).toByteArray();
}

}  // namespace

// Uses the same bounds test as FileSource, then copies the requested slice into out.
bool MemorySource::read(qint64 offset, qint64 len, QByteArray& out) const {
    const qint64 n = bytes_.size();
    if (offset < 0 || len < 0 || offset > n || len > n - offset) return false;
    out = bytes_.sliced(offset, len).toByteArray();
    return true;
}

// Each field is a 3-character id, 5 size digits, then the data. Example: "LYR00005hello" gives LYR
// with data "hello", and pos moves to 13. A leftover of fewer than 8 bytes, or a size that runs
// past the body, fails the whole list. An empty body returns false.
bool parseFields(QByteArrayView body, QList<Field>& fields) {
    fields.clear();
    qsizetype pos = 0;
    const qsizetype n = body.size();
    while (pos < n) {
        if (n - pos < 8) return false;
        const QByteArrayView id = body.sliced(pos, 3);
        const QByteArrayView digits = body.sliced(pos + 3, 5);
        if (!validId(id) || !allDigits(digits)) return false;
        const qint64 size = digitsValue(digits);
        // The subtraction form keeps pos + 8 + size from overflowing.
        if (size > n - pos - 8) return false;
        fields.append(Field{id.toByteArray(), body.sliced(pos + 8, size).toByteArray()});
        pos += 8 + size;
    }
    return !fields.isEmpty();
}

TagTail locateTail(const ByteSource& src) {
    TagTail t;
    t.fileSize = src.size();
    qint64 end = t.fileSize;
    bool lyricsSeen = false;
    QByteArray b;
    // Each pass peels one block from end. A pass in which nothing matches leaves end where it is
    // and stops.
    for (int step = 0; step < kMaxPeel; ++step) {
        // ID3v1 tags are only peeled at the very end (repeated tags included),
        // never from behind a Lyrics3 block: there only audio or APE can stand.
        // After the outermost one, a Lyrics3 block is looked for first: the
        // three letters "TAG" 128 bytes back may as well lie inside an APE tag.
        auto peelId3v1 = [&]() {
            // Only the first ID3v1 tag peeled is stored. Any further ones only move end back by
            // 128 bytes.
            if (lyricsSeen || end < kId3v1Size || !src.read(end - kId3v1Size, 3, b) || b != "TAG") return false;
            if (!t.hasId3v1) {
                if (!src.read(end - kId3v1Size, kId3v1Size, t.id3v1)) return false;
                t.hasId3v1 = true;
            }
            end -= kId3v1Size;
            ++t.blocksPeeled;
            return true;
        };
        // Step 0 takes the outermost ID3v1 tag before looking for a Lyrics3 block behind it.
        if (step == 0 && peelId3v1()) continue;
        // Lyrics3 v2.00: ... "LYRICSBEGIN" fields, six size digits, "LYRICS200".
        if (end >= 15 + qint64(kBegin.size()) && src.read(end - 15, 15, b) && QByteArrayView(b).sliced(6) == kEnd200 &&
            allDigits(QByteArrayView(b).first(6))) {
            // The 15 bytes are the six size digits and "LYRICS200". n counts the block from
            // LYRICSBEGIN up to the digits. Example: end=1000 and n=100 put LYRICSBEGIN at 885,
            // with a body of 89 bytes at 896.
            const qint64 n = digitsValue(QByteArrayView(b).first(6));
            QByteArray head;
            // A frame whose LYRICSBEGIN is not at the computed start falls through to the v1 test
            // and then to the ID3v1 test.
            if (n >= kBegin.size() && n <= end - 15 && src.read(end - 15 - n, kBegin.size(), head) && head == kBegin) {
                const qint64 begin = end - 15 - n;
                // Only the outermost block's fields are kept. Inner blocks only move end.
                if (!t.hasLyrics3) {
                    QByteArray body;
                    // If the body cannot be read, the loop stops with end still after the block,
                    // so the block counts as kept bytes.
                    if (!src.read(begin + kBegin.size(), n - kBegin.size(), body)) break;
                    t.hasLyrics3 = true;
                    t.lyrics3Version = 2;
                    // The block still counts as found. It gets an empty field list with
                    // fieldsDamaged set, so callers can tell it apart from a block without fields.
                    if (!parseFields(body, t.fields)) {
                        t.fields.clear();
                        t.fieldsDamaged = true;
                    }
                }
                end = begin;
                lyricsSeen = true;
                ++t.blocksPeeled;
                continue;
            }
        }
        // Lyrics3 v1: "LYRICSBEGIN" text "LYRICSEND", found by searching back.
        if (end >= qint64(kBegin.size() + kEndV1.size()) && src.read(end - kEndV1.size(), kEndV1.size(), b) &&
            b == kEndV1) {
            const qint64 textEnd = end - kEndV1.size();
            // Example: textEnd=6000 gives window = min(6000, 11+5100) = 5111, so bytes 889..6000
            // are searched. lastIndexOf takes the LYRICSBEGIN closest to LYRICSEND.
            const qint64 window = std::min<qint64>(textEnd, kBegin.size() + kV1MaxText);
            QByteArray area;
            if (src.read(textEnd - window, window, area)) {
                const qsizetype at = area.lastIndexOf(kBegin);
                if (at >= 0) {
                    const qint64 begin = textEnd - window + at;
                    if (!t.hasLyrics3) {
                        t.hasLyrics3 = true;
                        t.lyrics3Version = 1;
                        const QByteArray text = area.sliced(at + kBegin.size());
                        // The whole v1 text between the markers becomes a single LYR field. An
                        // empty text adds no field.
                        if (!text.isEmpty()) t.fields.append(Field{"LYR", text.left(kMaxFieldSize)});
                    }
                    end = begin;
                    lyricsSeen = true;
                    ++t.blocksPeeled;
                    continue;
                }
            }
        }
        // After step 0, a further ID3v1 tag is peeled only where no Lyrics3 form matched, and only
        // while no Lyrics3 block has been seen.
        if (step > 0 && peelId3v1()) continue;
        break;
    }
    t.tailStart = end;
    return t;
}

TagTail locateTail(QByteArrayView fileBytes) { return locateTail(MemorySource(fileBytes)); }

QByteArray emptyId3v1() {
    QByteArray tag(kId3v1Size, '\0');
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    // Genre byte 255 means no genre, matching the default of Id3v1Info.
    tag[kId3v1Size - 1] = char(0xFF);
    return tag;
}

// Layout: title 3..32, artist 33..62, album 63..92, year 93..96, comment 97..126, genre 127. A tag
// of the wrong size or without "TAG" gives the defaults.
Id3v1Info decodeId3v1(QByteArrayView tag) {
    Id3v1Info info;
    if (tag.size() != kId3v1Size || !tag.startsWith("TAG")) return info;
    info.title = trimField(tag.sliced(3, 30));
    info.artist = trimField(tag.sliced(33, 30));
    info.album = trimField(tag.sliced(63, 30));
    info.year = trimField(tag.sliced(93, 4));
    // ID3v1.1 is recognised when byte 125 is zero and byte 126 is not. The comment then shrinks to
    // 28 bytes and byte 126 is the track.
    if (tag[125] == '\0' && tag[126] != '\0') {
        info.comment = trimField(tag.sliced(97, 28));
        info.track = uchar(tag[126]);
    } else {
        info.comment = trimField(tag.sliced(97, 30));
    }
    info.genre = uchar(tag[127]);
    return info;
}

// Both members are cleared first, so a failed open leaves an empty tag. A file with no tags still
// returns true.
bool TID3v1Tag::LoadFromFile(const QString& path) {
    fields_.clear();
    id3v1_.clear();
    QFile f;
    if (!fileio::openRegularFile(f, path)) return false;
    const TagTail t = locateTail(FileSource(f));
    fields_ = t.fields;
    if (t.hasId3v1) id3v1_ = t.id3v1;
    return true;
}

void TID3v1Tag::loadFromBytes(QByteArrayView fileBytes) {
    const TagTail t = locateTail(fileBytes);
    fields_ = t.fields;
    id3v1_ = t.hasId3v1 ? t.id3v1 : QByteArray();
}

QString TID3v1Tag::GetLyrics() const {
    // Searches from the back, so the last LYR field wins.
    for (qsizetype i = fields_.size() - 1; i >= 0; --i)
        if (fields_[i].id == "LYR") return cp1251::decode(fields_[i].data);
    return {};
}

// Example: [LYR "a", INF, LYR "b"] with "x" becomes [LYR "x", INF]. With empty text every LYR
// field is removed.
void TID3v1Tag::SetLyrics(const QString& text) {
    const QByteArray data = cp1251::encode(text);
    bool placed = false;
    for (qsizetype i = 0; i < fields_.size();) {
        if (fields_[i].id != "LYR") {
            ++i;
            continue;
        }
        if (!placed && !data.isEmpty()) {
            fields_[i].data = data;
            placed = true;
            ++i;
        } else {
            // i is not advanced here, because removeAt shifts the next field into position i.
            fields_.removeAt(i);
        }
    }
    if (!placed && !data.isEmpty()) fields_.append(Field{"LYR", data});
}

// IND data: '1' or '0' for lyrics present, then '0' for no time stamps. A third byte is copied
// only when the first IND field had '0' or '1' there.
QByteArray TID3v1Tag::indData() const {
    bool hasLyr = false;
    QByteArray old;
    for (const Field& f : fields_) {
        if (f.id == "LYR") hasLyr = true;
        if (f.id == "IND" && old.isEmpty()) old = f.data;
    }
    // Lyrics present; no Lyrics3 time stamps (our lyrics carry their own
    // times); the random-selection flag is kept when the old IND had it.
    QByteArray ind = hasLyr ? "10" : "00";
    if (old.size() >= 3 && (old[2] == '0' || old[2] == '1')) ind.append(old[2]);
    return ind;
}

QByteArray TID3v1Tag::renderTail(QString* error) const {
    QByteArray block = kBegin.toByteArray();
    const QByteArray ind = indData();
    // IND is always written first; any IND field in fields_ is skipped below.
    block += "IND" + zeroPadded(ind.size(), 5) + ind;
    for (const Field& f : fields_) {
        if (f.id == "IND") continue;
        if (!validId(f.id)) {
            if (error) *error = QStringLiteral("Недопустимое имя поля Lyrics3: %1").arg(QString::fromLatin1(f.id));
            return {};
        }
        if (f.data.size() > kMaxFieldSize) {
            if (error)
                *error = QStringLiteral("Поле %1 длиннее %2 байт").arg(QString::fromLatin1(f.id)).arg(kMaxFieldSize);
            return {};
        }
        block += f.id + zeroPadded(f.data.size(), 5) + f.data;
    }
    // The size limit covers LYRICSBEGIN and every field, the same span locateTail reads as n.
    // Example: an IND-only block is 11+8+2 = 21 bytes, followed by "000021LYRICS200".
    if (block.size() > kMaxBlockSize) {
        if (error) *error = QStringLiteral("Блок Lyrics3 длиннее %1 байт").arg(kMaxBlockSize);
        return {};
    }
    block += zeroPadded(block.size(), 6) + kEnd200.toByteArray();
    // id3v1() yields an empty tag when none was loaded, so the tail always ends in 128 ID3v1
    // bytes.
    block += id3v1();
    return block;
}

bool replaceFileTail(const QString& path, qint64 tailStart, const QByteArray& oldTail, const QByteArray& tail,
                     QString* error) {
    // The whole file is written anew beside the old one and renamed over it:
    // a full disk, a size limit or a crash at any moment leaves the old file
    // or the new one, never a half-written tail.
    QString why;
    // The end of the old tail is passed as tailStart plus the length of the bytes read there.
    if (!fileio::replaceTailAtomically(path, tailStart, tail, tailStart + oldTail.size(), &why)) {
        if (error) *error = QStringLiteral("Не удалось записать тег: %1; файл оставлен прежним.\r%2").arg(why, path);
        return false;
    }
    return true;
}

bool TID3v1Tag::SaveToFile(const QString& path, QString* error) const {
    const QByteArray tail = renderTail(error);
    // A successful render is never empty, so an empty tail means renderTail has already set error.
    if (tail.isEmpty()) return false;
    // What an earlier save cut off by a crash left beside the song goes first.
    fileio::removeStaleTemporaries(path);
    // When no file, and no dangling symlink, is at path, the new file holds only the tag tail.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        QString why;
        if (fileio::writeFileAtomically(path, tail, &why)) return true;
        if (error) *error = QStringLiteral("Не удалось записать тег: %1.\r%2").arg(why, path);
        return false;
    }

    QFile f;
    QString why;
    if (!fileio::openRegularFile(f, path, &why)) {
        if (error) *error = QStringLiteral("Файл не открывается: %1.\r%2").arg(why, path);
        return false;
    }
    // The tail is located again on the file as it is now, not on what LoadFromFile read earlier.
    const TagTail t = locateTail(FileSource(f));
    QByteArray oldTail;
    if (!FileSource(f).read(t.tailStart, t.fileSize - t.tailStart, oldTail)) {
        if (error) *error = QStringLiteral("Файл не читается: %1.\r%2").arg(f.errorString(), path);
        return false;
    }
    // The file is closed before it is replaced by name.
    f.close();
    // An identical tail leaves the file untouched.
    if (oldTail == tail) return true;
    return replaceFileTail(path, t.tailStart, oldTail, tail, error);
}

bool removeLyrics3(const QString& path, QString* error) {
    // Nobody else writes the song while its tag is cut off.
    const fileio::WriteLock lock(path);
    if (!lock.locked()) {
        if (error) *error = QStringLiteral("Не удалось удалить тег: %1.\r%2").arg(lock.error(), path);
        return false;
    }
    QFile f;
    QString why;
    if (!fileio::openRegularFile(f, path, &why)) {
        if (error) *error = QStringLiteral("Файл не открывается: %1.\r%2").arg(why, path);
        return false;
    }
    const TagTail t = locateTail(FileSource(f));
    f.close();
    // A file with no tag tail is left alone and still counts as success.
    if (t.tailStart == t.fileSize) return true;
    // Cutting the file is one call: it either happens or leaves the file
    // whole, and it needs no room on the disk.
    const QByteArray native = QFile::encodeName(path);
    // The file is reopened by path, so the fstat check below confirms it is still a regular file
    // of the measured size.
    const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    int err = 0;
    if (fd < 0) {
        err = errno;
    } else {
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode) || st.st_size != t.fileSize)
            err = EAGAIN;
        else if (::ftruncate(fd, t.tailStart) != 0 || ::fsync(fd) != 0)
            err = errno;
        ::close(fd);
    }
    if (err != 0) {
        // EAGAIN gets the "file changed" text; every other errno gets the system's reason.
        const QString reason =
            err == EAGAIN ? QStringLiteral("файл изменился во время записи") : fileio::systemReason(err);
        if (error) *error = QStringLiteral("Не удалось удалить тег: %1.\r%2").arg(reason, path);
        return false;
    }
    return true;
}

}  // namespace lyrics3
