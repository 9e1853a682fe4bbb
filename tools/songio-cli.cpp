#include "songio-cli.h"

#include "fileio.h"
#include "lyrics3tag.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "mp3lyrics.h"
#include "songlyrictags.h"

#include <QFileInfo>

#include <cstdio>

const char* const kSongFileUsage =
    "  quindo-cli embed SONG.mp3 LYRICS.(elyr|lrc|lyr|lyr+|lyric) [--font NAME]\n"
    "                 [--id3]\n"
    "      Записывает лирику внутрь файла песни, в его блок Lyrics3, как F5 в\n"
    "      редакторе; --font записывает NAME в заголовок текста; --id3 также пишет\n"
    "      её кадрами SYLT (времена слогов) и USLT в тег ID3v2 того же MP3, за одну\n"
    "      перезапись файла.\n"
    "  quindo-cli strip SONG.mp3\n"
    "      Удаляет блок Lyrics3 и тег ID3v1 из конца песни.\n";

namespace {

int error(const QString& message) {
    std::fputs((QStringLiteral("quindo-cli: ") + QString(message).replace(u'\r', u' ') + u'\n').toUtf8().constData(),
               stderr);
    return 1;
}

int usage(const QString& message) {
    std::fputs(
        (QStringLiteral("quindo-cli: ") + message + QStringLiteral(" (см. quindo-cli --help)\n")).toUtf8().constData(),
        stderr);
    return 2;
}

// An error naming why path is no file that can be read: "Файл не найден!" for
// a missing one, "Это не обычный файл: …" for a FIFO, a device or a folder.
int notReadable(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return error(QStringLiteral("Файл не найден! ") + path);
    return error(fileio::whyNotReadable(path));
}

int cmdEmbed(QStringList args) {
    const bool id3 = args.removeAll(QStringLiteral("--id3")) > 0;
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--font")))
        return usage(QStringLiteral("embed: нужны SONG и LYRICS [--font NAME] [--id3]"));
    const QString song = args[0];
    const QString lyrics = args[1];
    if (!fileio::isRegularFile(song)) return notReadable(song);
    if (!fileio::isRegularFile(lyrics)) return notReadable(lyrics);
    if (!isLyricFileName(lyrics))
        return usage(QStringLiteral("LYRICS: нужен файл .elyr, .lrc, .lyr, .lyr+ или .lyric"));
    LyricTimeline tl;
    loadLyricFile(tl, lyrics);
    if (tl.countLyric() == 0) return error(QStringLiteral("Нет лирики в файле ") + lyrics);
    const bool saveFont = args.size() == 4;
    const QString text = buildLyricText(tl, saveFont, saveFont ? args[3] : QString());
    const mp3lyrics::WriteResult r = songtags::writeSongLyrics(song, text, id3 ? &tl : nullptr);
    if (r.status == mp3lyrics::WriteResult::TooLong) return error(mp3lyrics::longLyricsMessage(r.envelopeLength));
    if (r.status == mp3lyrics::WriteResult::Failed) return error(r.error);
    return 0;
}

int cmdStrip(const QStringList& args) {
    if (args.size() != 1) return usage(QStringLiteral("strip: нужен один SONG"));
    if (!fileio::isRegularFile(args[0])) return notReadable(args[0]);
    QString why;
    if (!lyrics3::removeLyrics3(args[0], &why)) return error(why);
    return 0;
}

}  // namespace

QString lyricsInsideSong(const QString& path) { return songtags::readSongLyrics(path); }

int runSongFileCommand(const QString& cmd, const QStringList& args, bool& handled) {
    handled = true;
    try {
        if (cmd == QLatin1String("embed")) return cmdEmbed(args);
        if (cmd == QLatin1String("strip")) return cmdStrip(args);
    } catch (const UserError& e) {
        return error(e.message());
    }
    handled = false;
    return 0;
}
