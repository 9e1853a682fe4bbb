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
    "      Stores the lyrics inside the song file, in its Lyrics3 block, as the\n"
    "      editor's F5 does; --font stores NAME in the text header; --id3 also\n"
    "      writes them as SYLT (syllable times) and USLT frames into the MP3's\n"
    "      ID3v2 tag, in the same rewrite of the file.\n"
    "  quindo-cli strip SONG.mp3\n"
    "      Removes the Lyrics3 block and the ID3v1 tag from the end of the song.\n";

namespace {

int error(const QString& message) {
    std::fputs((QStringLiteral("quindo-cli: ") + QString(message).replace(u'\r', u' ') + u'\n').toUtf8().constData(),
               stderr);
    return 1;
}

int usage(const QString& message) {
    std::fputs((QStringLiteral("quindo-cli: ") + message + QStringLiteral(" (see quindo-cli --help)\n")).toUtf8().constData(),
               stderr);
    return 2;
}

// An error naming why path is no file that can be read: "Файл не найден!" for
// a missing one, "Это не обычный файл: …" for a FIFO, a device or a folder.
int notReadable(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return error(QStringLiteral("Файл не найден! ") + path);
    return error(fileio::whyNotReadable(path));
}

int cmdEmbed(QStringList args) {
    const bool id3 = args.removeAll(QStringLiteral("--id3")) > 0;
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--font")))
        return usage(QStringLiteral("embed takes SONG and LYRICS [--font NAME] [--id3]"));
    const QString song = args[0];
    const QString lyrics = args[1];
    if (!fileio::isRegularFile(song)) return notReadable(song);
    if (!fileio::isRegularFile(lyrics)) return notReadable(lyrics);
    if (!isLyricFileName(lyrics))
        return usage(QStringLiteral("LYRICS must be a .elyr, .lrc, .lyr, .lyr+ or .lyric file"));
    LyricTimeline tl;
    loadLyricFile(tl, lyrics);
    if (tl.countLyric() == 0) return error(QStringLiteral("no lyrics in ") + lyrics);
    const bool saveFont = args.size() == 4;
    const QString text = buildLyricText(tl, saveFont, saveFont ? args[3] : QString());
    const mp3lyrics::WriteResult r = songtags::writeSongLyrics(song, text, id3 ? &tl : nullptr);
    if (r.status == mp3lyrics::WriteResult::TooLong) return error(mp3lyrics::longLyricsMessage(r.envelopeLength));
    if (r.status == mp3lyrics::WriteResult::Failed) return error(r.error);
    return 0;
}

int cmdStrip(const QStringList& args) {
    if (args.size() != 1) return usage(QStringLiteral("strip takes one SONG"));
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
