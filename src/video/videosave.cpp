/*
 * Carries out the save commands. A video save runs the KaraokeRenderer on a worker thread while a
 * local event loop relays progress. A CD+G save builds a CdgSong from the source, measures its
 * length with SoundtrackReader, and writes a .cdg or an MP3+G zip. Each save refuses the song's
 * own file and returns a SaveOutcome whose message is ready to show.
 */
#include "videosave.h"

#include "cdgwriter.h"
#include "lyricexchange.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <thread>

QString suggestedSavePath(const QString& songFileName, const QString& extension) {
    const QFileInfo song(songFileName);
    if (song.fileName().isEmpty()) return QStringLiteral("караоке.") + extension;
    // completeBaseName drops only the last suffix, so "/m/a.b.mp3" with "mp4" gives "/m/a.b.mp4".
    return song.absolutePath() + u'/' + song.completeBaseName() + u'.' + extension;
}

QString VideoSave::nothingToSave(const RenderSource& source) {
    if (source.minus.isEmpty() || source.lyric.empty())
        return QStringLiteral("Откройте песню с лирикой, чтобы сохранить видео.");
    return {};
}

bool VideoSave::render(const RenderJob& job, const QString& path, QString* error) {
    std::atomic<bool> finished{false};
    bool ok = false;
    // Captures by reference; join() below must run before these locals go out of scope. ok is read
    // only after join.
    std::thread worker([&] {
        ok = renderer_.render(job, path);
        finished = true;
    });
    // The calling thread's own event loop keeps running; this timer only follows the render.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    // Each tick either ends the loop, once the worker has set finished, or reports progress; a
    // cancelled render reports nothing more.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
            return;
        }
        if (progress && !renderer_.wasCancelled()) progress(renderer_.framesDone(), renderer_.framesTotal());
    });
    tick.start();
    // Blocks here while events, including a cancel button, are still processed.
    loop.exec();
    worker.join();
    // A cancel leaves the error empty, so the caller shows no message.
    if (error) *error = ok || renderer_.wasCancelled() ? QString() : renderer_.errorString();
    return ok;
}

SaveOutcome VideoSave::save(const RenderJob& job, const QString& songFileName, QString path) {
    // The extension is added before the same-file check, so "song" is compared as "song.mp4".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".mp4");
    if (!songFileName.isEmpty() && KaraokeRenderer::sameFile(songFileName, path))
        return {false, QStringLiteral("Видео не сохранено:\nэто файл самой песни.")};
    QString error;
    if (render(job, path, &error)) return {true, QStringLiteral("Видео сохранено:\n") + path};
    // An empty message means a cancel: nothing to tell the author.
    return {false, error.isEmpty() ? QString() : QStringLiteral("Видео не сохранено:\n") + error};
}

SaveOutcome saveCdg(const RenderSource& source, QString path, bool zip) {
    if (source.minus.isEmpty() || source.lyric.empty())
        return {false, QStringLiteral("Откройте песню с лирикой, чтобы сохранить CD+G.")};
    // A name ending in ".zip" asks for MP3+G even when `zip` is false.
    zip = zip || path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    if (QFileInfo(path).suffix().isEmpty()) path += zip ? QStringLiteral(".zip") : QStringLiteral(".cdg");
    const QFileInfo song(source.songFileName);
    if (zip && song.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0)
        return {false, QStringLiteral("Для MP3+G нужна песня в формате MP3.")};
    if (!source.songFileName.isEmpty() && KaraokeRenderer::sameFile(source.songFileName, path))
        return {false, QStringLiteral("CD+G не сохранён:\nэто файл самой песни.")};

    CdgSong cdg;
    cdg.lyric = source.lyric;
    cdg.video = source.video;
    // The title page comes from the tag as it was read when the song opened.
    const lyricformats::LyricMetadata meta = lyricexchange::songMetadata(source.songFileName, source.minus, 0);
    cdg.title = meta.title;
    cdg.artist = meta.artist;
    SoundtrackReader sound;
    // Only the minus is opened, and its length sets the CD+G's length; a rate of 0 is refused
    // because it would divide by zero below.
    if (!sound.open(source.minus, QByteArray(), SoundtrackChoice::Minus) || sound.sampleRate() <= 0)
        return {false, QStringLiteral("CD+G не сохранён:\nне удалось прочитать звук песни.")};
    // Multiplying before dividing keeps the milliseconds: 13,230,000 frames at 44100 Hz give
    // 300000 ms.
    cdg.lengthMs = sound.lengthFrames() * 1000 / sound.sampleRate();

    CdgReport report;
    const QByteArray bytes = CdgWriter::write(cdg, &report);
    QString error;
    const bool ok = zip ? writeMp3gZip(path, source.songFileName, bytes, &error) : writeCdgFile(path, bytes, &error);
    if (!ok) return {false, QStringLiteral("CD+G не сохранён:\n") + error};
    QString text = (zip ? QStringLiteral("MP3+G сохранён:\n") : QStringLiteral("CD+G сохранён:\n")) + path;
    if (report.early > 0)
        text +=
            QStringLiteral("\n\nПесня слишком быстрая для CD+G: %1 слогов подсвечиваются раньше времени (до %2 мс).")
                .arg(report.early)
                .arg(report.maxEarlyMs);
    return {true, text};
}
