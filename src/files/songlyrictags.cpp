/*
 * Writes an MP3's lyrics into both its Lyrics3 block and its ID3v2 tag in one rewrite of the file,
 * and reads them back with the Lyrics3 text preferred. Under a write lock, rewriteWithLyricTags
 * reads the existing ID3v2 tag at the start of the file and the tag tail at its end. It renders
 * new versions of both and hands them, with the bounds of the audio range between them, to
 * fileio::replaceRangeAtomically. writeSongLyrics falls back to mp3lyrics::writeMp3Lyrics whenever
 * there is no timeline or the path is not an existing MP3.
 */
#include "songlyrictags.h"

#include "fileio.h"
#include "id3lyrics.h"
#include "lyricfile.h"
#include "lyrics3tag.h"
#include "lyrictimeline.h"

#include <QFile>
#include <algorithm>

namespace songtags {

namespace {

// Random access to an open file for the tag tail's reader.
class OpenFileSource final : public lyrics3::ByteSource {
public:
    // The size is taken once, when the source is made. read refuses any range outside it,
    // comparing len with size_ - offset so that the sum cannot overflow, and it fails on a short
    // read.
    explicit OpenFileSource(QFile& f) : f_(f), size_(f.size()) {}
    qint64 size() const override { return size_; }
    bool read(qint64 offset, qint64 len, QByteArray& out) const override {
        if (offset < 0 || len < 0 || offset > size_ || len > size_ - offset || !f_.seek(offset)) return false;
        out = f_.read(len);
        return out.size() == len;
    }

private:
    QFile& f_;
    qint64 size_;
};

bool isMp3Path(const QString& path) { return path.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive); }

}  // namespace

bool rewriteWithLyricTags(const QString& path, const QString& envelope, const LyricTimeline& timeline, QString* error) {
    auto failed = [&](const QString& why) {
        if (error) *error = QStringLiteral("Не удалось записать теги: %1.\r%2").arg(why, path);
        return false;
    };
    // The tags read and the tags written are of the same file: nobody else
    // replaces it in between.
    const fileio::WriteLock lock(path);
    if (!lock.locked()) return failed(lock.error());
    fileio::removeStaleTemporaries(path);
    QFile f;
    QString why;
    if (!fileio::openRegularFile(f, path, &why)) return failed(why);
    const qint64 fileSize = f.size();
    // The first ten bytes are the ID3v2 header, from which tagSize gives the offset where the tag
    // ends.
    const qint64 tagEnd = id3lyrics::tagSize(f.read(10));
    // A tag size beyond the file, or beyond kMaxTagBytes, is refused before any of the tag is read
    // into memory.
    if (tagEnd > fileSize || tagEnd > id3lyrics::kMaxTagBytes) return failed(QStringLiteral("тег ID3v2 повреждён"));
    QByteArray oldTag;
    // A tagEnd of 0 means there is no ID3v2 tag to keep, so oldTag stays empty.
    if (tagEnd > 0 && (!f.seek(0) || (oldTag = f.read(tagEnd)).size() != tagEnd)) return failed(f.errorString());
    const lyrics3::TagTail t = lyrics3::locateTail(OpenFileSource(f));
    // The tail may not start inside the ID3v2 tag, so the audio range from tagEnd to tailStart is
    // never negative.
    const qint64 tailStart = std::max(t.tailStart, tagEnd);
    QByteArray oldTail;
    if (!OpenFileSource(f).read(tailStart, fileSize - tailStart, oldTail)) return failed(f.errorString());
    // The file is closed before the replacement step rewrites it.
    f.close();

    lyrics3::TID3v1Tag tail;
    tail.loadFromBytes(oldTail);
    tail.SetLyrics(envelope);
    const QByteArray newTail = tail.renderTail(&why);
    if (newTail.isEmpty()) return failed(why);
    const QByteArray newTag = id3lyrics::renderLyricsTag(oldTag, timeline);
    // Neither tag has changed, so the file is left alone and the call counts as a success.
    if (newTag == oldTag && newTail == oldTail) return true;
    // newTag takes the place of the bytes before tagEnd, and newTail the place of the bytes from
    // tailStart to the old file size; the bytes between the two are kept.
    if (!fileio::replaceRangeAtomically(path, newTag, tagEnd, tailStart, newTail, fileSize, &why)) return failed(why);
    return true;
}

mp3lyrics::WriteResult writeSongLyrics(const QString& path, const QString& text, const LyricTimeline* id3Lyrics) {
    // Without a timeline, for a name not ending in ".mp3", or for a path that is not a regular
    // file, only the Lyrics3 block is written.
    if (!id3Lyrics || !isMp3Path(path) || !fileio::isRegularFile(path)) return mp3lyrics::writeMp3Lyrics(path, text);
    mp3lyrics::WriteResult r;
    const QString envelope = mp3lyrics::buildEnvelope(text);
    r.envelopeLength = envelope.size();
    // The same length limit as writeMp3Lyrics applies, checked before the file is opened.
    if (envelope.size() > mp3lyrics::kMaxLyricsField) {
        r.status = mp3lyrics::WriteResult::TooLong;
        return r;
    }
    if (!rewriteWithLyricTags(path, envelope, *id3Lyrics, &r.error)) r.status = mp3lyrics::WriteResult::Failed;
    return r;
}

QString readSongLyrics(const QString& path) {
    const QString inside = mp3lyrics::readMp3Lyrics(path);
    // The SYLT fallback is tried only for an MP3 whose Lyrics3 block gives no lyrics; a UserError
    // from the Lyrics3 read propagates without it.
    if (!inside.isEmpty() || !isMp3Path(path)) return inside;
    const std::optional<LyricTimeline> synced = id3lyrics::readSyncedLyricsOfFile(path);
    return synced ? buildLyricText(*synced, false, QString()) : QString();
}

}  // namespace songtags
