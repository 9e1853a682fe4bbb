#include "songsource.h"

#include "audiosource.h"
#include "fileio.h"
#include "songaudio.h"
#include "mp3lyrics.h"
#include "songlyrictags.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

namespace songsource {

namespace {

bool occursIn(const QString& ext, const QString& list) { return !ext.isEmpty() && list.contains(ext); }

bool isFile(const QString& path) { return fileio::isRegularFile(path); }

// The file of path's name with the extension ext in any letter case: path
// itself when it has that extension, else the one found on disk; empty when
// there is none.
QString sameNameWithExtension(const QString& path, const QString& ext) {
    if (textutil::fileExtension(path).compare(ext, Qt::CaseInsensitive) == 0 && isFile(path)) return path;
    return fileio::findFileAnyCase(textutil::changeFileExt(path, ext));
}

QString withPath(const QString& text, const QString& path) { return text + QLatin1Char('\r') + path; }

// Why a sound file could not be read: not found, no regular file, or the
// system's reason; a file that was read but holds no sound is notAudioMessage.
QString unreadableMessage(const QString& path) {
    const QString why = fileio::whyNotReadable(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return withPath(QStringLiteral("Файл не найден!"), path);
    if (why.startsWith(fileio::notRegularFileMessage(QString()))) return why;
    if (!why.isEmpty()) return withPath(QStringLiteral("Файл не читается: ") + why, path);
    return notAudioMessage(path);
}

}  // namespace

QString notAudioMessage(const QString& path) { return withPath(QStringLiteral("Файл не содержит звука!"), path); }

AudioKind kindOf(const QString& kind) { return audioKindForExtension(kind); }

bool decodes(const QByteArray& bytes, const QString& kind) {
    if (bytes.isEmpty()) return false;
    auto source = openAudioSource(bytes.constData(), bytes.size(), 44100, kindOf(kind));
    return source && source->lengthFrames() > 0 && source->sampleRate() > 0 && source->channels() > 0;
}

SessionResult resolve(const QString& path, Target& out) {
    out = Target();
    const QString ext = textutil::fileExtension(path).toLower();
    if (ext == QLatin1String(".pro+")) {
        out.audioPath = path;
        return SessionResult::success();
    }
    // Only regular files are read: a FIFO or a device would block or never end.
    if (const QFileInfo info(path); (info.exists() || info.isSymLink()) && !isFile(path))
        return SessionResult::failure(fileio::notRegularFileMessage(path));
    try {
        out.insideLyrics = songtags::readSongLyrics(path);
    } catch (const UserError& e) {
        return SessionResult::failure(e.messageFor(path));
    } catch (const std::exception& e) {
        return SessionResult::failure(withPath(QString::fromUtf8(e.what()), path));
    }
    if (!occursIn(ext, kLyricExtensions)) {
        // An MP3 of the same name is preferred even when a WAV was chosen; the
        // extensions in any letter case ("X.MP3" opens on Linux too).
        const QString mp3 = sameNameWithExtension(path, QStringLiteral(".mp3"));
        const QString wav = sameNameWithExtension(path, QStringLiteral(".wav"));
        if (!mp3.isEmpty())
            out.audioPath = mp3;
        else if (!wav.isEmpty())
            out.audioPath = wav;
    }
    out.nothing = out.insideLyrics.isEmpty() && !isFile(out.audioPath);
    return SessionResult::success();
}

SessionResult readPlus(const QString& path, QByteArray& out) {
    QByteArray bytes;
    if (!readSoundFile(path, bytes)) return SessionResult::failure(unreadableMessage(path));
    if (!decodes(bytes, textutil::fileExtension(path).mid(1))) return SessionResult::failure(notAudioMessage(path));
    out = std::move(bytes);
    return SessionResult::success();
}

SessionResult read(const QString& path, Song& out) {
    const SongAudio audio = readSongAudio(path);
    if (audio.status == SongAudio::ContainerError) return SessionResult::failure(audio.message);
    if (!audio.ok()) return SessionResult::failure(unreadableMessage(path));
    Song song;
    song.path = path;
    song.kind = textutil::fileExtension(path).mid(1).toLower();
    song.isContainer = audio.isContainer;
    song.minus = audio.minus;
    song.plus = audio.plus;
    song.plusPath = audio.plusPath;
    song.containerText = audio.containerText;
    song.containerTextError = audio.containerTextError;
    if (!decodes(song.minus, song.kind)) return SessionResult::failure(notAudioMessage(path));
    if (!song.plus.isEmpty() &&
        !decodes(song.plus, song.isContainer ? QString() : textutil::fileExtension(song.plusPath).mid(1))) {
        song.plus.clear();
        song.plusPath.clear();
    }
    out = std::move(song);
    return SessionResult::success();
}

}  // namespace songsource
