#include "songflow.h"
#include "songsource.h"

#include "cp1251.h"
#include "editorstate.h"
#include "eprofile.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "songlyrictags.h"
#include "playbackengine.h"
#include "songaudio.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace songflow {

QStringList openSongFilters() {
    return {QStringLiteral("Песни караоке (*.mp3 *.pro+ *.elyr)"), QStringLiteral("Звук WAV (*.wav)")};
}
QStringList addPlusFilters() { return {QStringLiteral("Плюс MP3 (*.mp3)")}; }
QStringList pictureFilters() { return {QStringLiteral("Картинки JPEG (*.jpg)")}; }

namespace {

bool occursIn(const QString& ext, const QString& list) { return !ext.isEmpty() && list.contains(ext); }

bool isFile(const QString& path) { return fileio::isRegularFile(path); }

}  // namespace

QString dropTarget(const QStringList& files) {
    if (files.isEmpty()) return {};
    // The whole name: paths here are not limited to 260 characters.
    const QString name = files.first();
    const QString ext = textutil::fileExtension(name);
    if (ext.compare(QLatin1String(".elyr"), Qt::CaseInsensitive) == 0) {
        // The MP3 of the same name, in the letter case it has on disk.
        const QString found = fileio::findFileAnyCase(textutil::changeFileExt(name, QStringLiteral(".MP3")));
        if (!found.isEmpty()) return found;
        return textutil::changeFileExt(name, QStringLiteral(".MP3"));
    }
    if (occursIn(ext.toLower(), kDropExtensions)) return name;
    return {};
}

QString dialogFolder(const QString& songFileName) {
    return songFileName.isEmpty() ? QString() : QFileInfo(songFileName).absolutePath();
}

bool toggleBackVocalMark(const QString& path, QString* newPath) {
    if (!QFileInfo::exists(path)) return false;
    static const QChar kMark(0x00B7);
    QString target;
    if (!path.contains(kMark)) {
        const QString ext = textutil::fileExtension(path);
        target = path.left(path.size() - ext.size()) + kMark + ext;
    } else {
        target = path;
        target.remove(target.indexOf(kMark), 1);
    }
    if (QFileInfo::exists(target)) return false;  // never replace another file
    if (!QFile::rename(path, target)) return false;
    if (newPath) *newPath = target;
    return true;
}

namespace {

LyricWriteResult fromWrite(const mp3lyrics::WriteResult& w) {
    LyricWriteResult r;
    switch (w.status) {
    case mp3lyrics::WriteResult::Written: r.status = LyricWriteResult::Written; break;
    case mp3lyrics::WriteResult::TooLong:
        r.status = LyricWriteResult::TooLong;
        r.message = mp3lyrics::longLyricsMessage(w.envelopeLength);
        break;
    case mp3lyrics::WriteResult::Failed:
        r.status = LyricWriteResult::Failed;
        r.message = w.error;
        break;
    }
    return r;
}

}  // namespace

bool isContainerPath(const QString& path) {
    return textutil::fileExtension(path).compare(QLatin1String(".pro+"), Qt::CaseInsensitive) == 0;
}

namespace {

// The lyric text the song file holds now, read as opening the song reads it.
QString storedLyricText(const QString& path) {
    if (isContainerPath(path)) return TEProFile::readSongText(path);
    return mp3lyrics::readMp3Lyrics(path);
}

// A write counts only when the song file gives the text back.
LyricWriteResult verified(LyricWriteResult r, const QString& path, const QString& text) {
    if (r.status != LyricWriteResult::Written) return r;
    QString back;
    try {
        back = storedLyricText(path);
    } catch (const UserError&) {
        back = QString();
    }
    if (back != text) {
        r.status = LyricWriteResult::Failed;
        r.message = QStringLiteral("Лирика не сохранилась: файл песни после записи читается иначе.\r") + path;
    }
    return r;
}

// F5 and F8 on a song container: the container is written anew with the text.
LyricWriteResult writeIntoContainer(const QString& path, const QString& text, const QString& words) {
    LyricWriteResult r;
    try {
        saveSongTextIntoContainer(path, text, words);
        r.status = LyricWriteResult::Written;
    } catch (const UserError& e) {
        r.status = LyricWriteResult::Failed;
        r.message = e.message();
    }
    return r;
}

}  // namespace

LyricWriteResult storeLyricText(const QString& path, const QString& text, const QString& searchWords,
                                const LyricTimeline* id3Lyrics) {
    if (path.isEmpty()) return {};
    if (isContainerPath(path)) return verified(writeIntoContainer(path, text, searchWords), path, text);
    // The text goes into the song file in code page 1251.
    return verified(fromWrite(songtags::writeSongLyrics(path, text, id3Lyrics)), path,
                    cp1251::decode(cp1251::encode(text)));
}

}  // namespace songflow
