/*
 * Finds and reads the encoded audio of a song into a SongAudio. A ".pro+" container is opened with
 * TEProFile, and its minus block, plus block and song text are copied out of it. Any other file is
 * read whole as the minus. The plus then comes from a companion file whose name companionPlusPath
 * derives and whose letter case on disk fileio::findFileAnyCase looks up. Plain files are read
 * through readSoundFile, which accepts only regular files and caps their size at the container
 * limit.
 */
#include "songaudio.h"
#include "textutil.h"

#include "eprofile.h"
#include "fileio.h"

#include <QFileInfo>

namespace {

bool isRegularFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The view points into the container, which lives only inside readSongAudio, so the bytes are
// copied into an owned array before it goes away; an absent or empty block gives an empty array.
QByteArray copyBlock(const TEProFile& container, TTipBlock type) {
    const QByteArrayView block = container.GetBlockData(type);
    return block.size() > 0 ? QByteArray(block.data(), block.size()) : QByteArray();
}

}  // namespace

QString companionPlusPath(const QString& songPath) {
    // A path that already holds a "+" (a plus itself, or a folder named so)
    // has no companion.
    if (songPath.size() <= 4 || songPath.contains(QLatin1Char('+'))) return {};
    const QString ext = textutil::fileExtension(songPath);
    // Cuts off the last four characters as a dot and a three-letter extension: "song.mp3" gives
    // "song" + "+" + ".mp3".
    return songPath.left(songPath.size() - 4) + QLatin1Char('+') + ext;
}

bool readSoundFile(const QString& path, QByteArray& out) {
    if (!isRegularFile(path)) return false;
    // Reads into a local array, so out is left unchanged when reading fails.
    QByteArray bytes;
    if (!fileio::readWholeFile(path, bytes, TEProFile::kMaxContainerBytes)) return false;
    out = std::move(bytes);
    return true;
}

SongAudio readSongAudio(const QString& path) {
    SongAudio song;
    // The extension is set before the existence check, so even an Unreadable result carries it.
    song.extension = textutil::fileExtension(path).toLower();
    if (!isRegularFile(path)) return song;

    if (song.extension == QLatin1String(".pro+")) {
        song.isContainer = true;
        TEProFile container;
        try {
            container.loadEproFile(path);
        } catch (const UserError& e) {
            song.status = SongAudio::ContainerError;
            song.message = e.message();
            return song;
        }
        song.minus = copyBlock(container, tb_Minus);
        // Without a minus the container has nothing to play, so that is an error; a missing plus
        // is not.
        if (song.minus.isEmpty()) {
            song.status = SongAudio::ContainerError;
            song.message = QStringLiteral("Не найден минус в файле!") + QLatin1Char('\r') + path;
            return song;
        }
        song.plus = copyBlock(container, tb_Plus);
        try {
            song.containerText = container.GetSongText();
        } catch (const UserError& e) {
            // The audio is usable; the text's fault is reported by whoever opens the song.
            song.containerTextError = e.message();
        }
        song.status = SongAudio::Loaded;
        return song;
    }

    // Once the minus has been read, the song is Loaded whatever happens to the plus.
    if (!readSoundFile(path, song.minus)) return song;
    song.status = SongAudio::Loaded;
    // The companion in the letter case it has on disk ("X+.MP3" beside "X.mp3").
    QString companion = companionPlusPath(path);
    if (!companion.isEmpty()) {
        const QString found = fileio::findFileAnyCase(companion);
        if (!found.isEmpty()) companion = found;
    }
    // plusPath stays empty when there is no companion or it cannot be read.
    if (readSoundFile(companion, song.plus)) song.plusPath = companion;
    return song;
}
