#include "songsource.h"

#include "audiosource.h"
#include "eprofile.h"
#include "mp3lyrics.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

namespace songsource {

namespace {

bool occursIn(const QString& ext, const QString& list) { return !ext.isEmpty() && list.contains(ext); }

bool isFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString withPath(const QString& text, const QString& path) { return text + QLatin1Char('\r') + path; }

// Reads a regular file whole (a FIFO or a device is never opened).
SessionResult readRegular(const QString& path, QByteArray& out) {
    const QFileInfo info(path);
    if (!info.exists()) return SessionResult::failure(withPath(QStringLiteral("Файл не найден!"), path));
    if (!info.isFile()) return SessionResult::failure(notAudioMessage(path));
    if (info.size() > TEProFile::kMaxContainerBytes)
        return SessionResult::failure(withPath(QStringLiteral("Файл слишком большой!"), path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return SessionResult::failure(withPath(QStringLiteral("Не удалось прочитать файл: ") + f.errorString(), path));
    out = f.readAll();
    if (out.size() != info.size())
        return SessionResult::failure(withPath(QStringLiteral("Не удалось прочитать файл: ") + f.errorString(), path));
    return SessionResult::success();
}

}  // namespace

QString fileExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

QString notAudioMessage(const QString& path) { return withPath(QStringLiteral("Файл не содержит звука!"), path); }

bool decodes(const QByteArray& bytes) {
    if (bytes.isEmpty()) return false;
    auto source = openAudioSource(bytes.constData(), bytes.size());
    return source && source->lengthFrames() > 0 && source->sampleRate() > 0 && source->channels() > 0;
}

SessionResult resolve(const QString& path, Target& out) {
    out = Target();
    const QString ext = fileExtension(path).toLower();
    if (ext == QLatin1String(".pro+")) {
        out.audioPath = path;
        return SessionResult::success();
    }
    // Only regular files are read: a FIFO or a device would block or never end.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return SessionResult::failure(notAudioMessage(path));
    try {
        out.insideLyrics = mp3lyrics::readMp3Lyrics(path);
    } catch (const mp3lyrics::EnvelopeError& e) {
        return SessionResult::failure(e.message());
    } catch (const std::exception& e) {
        return SessionResult::failure(withPath(QString::fromUtf8(e.what()), path));
    }
    if (!occursIn(ext, kLyricExtensions)) {
        // An MP3 of the same name is preferred even when a WAV was chosen.
        const QString mp3 = textutil::changeFileExt(path, QStringLiteral(".mp3"));
        const QString wav = textutil::changeFileExt(path, QStringLiteral(".wav"));
        if (isFile(mp3))
            out.audioPath = mp3;
        else if (isFile(wav))
            out.audioPath = wav;
    }
    out.nothing = out.insideLyrics.isEmpty() && !isFile(out.audioPath);
    return SessionResult::success();
}

QString companionPlusPath(const QString& path) {
    if (path.contains(QLatin1Char('+')) || path.size() <= 4) return {};
    const QString companion = path.left(path.size() - 4) + QLatin1Char('+') + fileExtension(path);
    return isFile(companion) ? companion : QString();
}

SessionResult readPlus(const QString& path, QByteArray& out) {
    QByteArray bytes;
    if (SessionResult r = readRegular(path, bytes); !r) return r;
    if (!decodes(bytes)) return SessionResult::failure(notAudioMessage(path));
    out = std::move(bytes);
    return SessionResult::success();
}

SessionResult read(const QString& path, Song& out) {
    Song song;
    song.path = path;
    song.kind = fileExtension(path).mid(1).toLower();
    song.isContainer = song.kind == QLatin1String("pro+");
    if (song.isContainer) {
        QByteArray bytes;
        if (SessionResult r = readRegular(path, bytes); !r) return r;
        try {
            auto container = std::make_shared<TEProFile>();
            container->loadEproBytes(std::move(bytes), path);
            const QByteArrayView minus = container->GetBlockData(tb_Minus);
            if (minus.size() == 0)
                return SessionResult::failure(withPath(QStringLiteral("Не найден минус в файле!"), path));
            song.minus = minus.toByteArray();
            song.plus = container->GetBlockData(tb_Plus).toByteArray();
            song.containerText = container->GetSongText();
            song.container = std::move(container);
        } catch (const EProError& e) {
            return SessionResult::failure(e.message());
        } catch (const std::exception& e) {
            return SessionResult::failure(withPath(QString::fromUtf8(e.what()), path));
        }
    } else {
        if (SessionResult r = readRegular(path, song.minus); !r) return r;
        const QString companion = companionPlusPath(path);
        if (!companion.isEmpty() && readPlus(companion, song.plus)) song.plusPath = companion;
    }
    if (!decodes(song.minus)) return SessionResult::failure(notAudioMessage(path));
    if (!song.plus.isEmpty() && !decodes(song.plus)) {
        song.plus.clear();
        song.plusPath.clear();
    }
    out = std::move(song);
    return SessionResult::success();
}

}  // namespace songsource
