#pragma once
// Pure helpers of the song commands that the editing session uses: the open
// dialogs' filters, dropped files, the back-vocal mark, the companion player
// and the store of a lyric text inside a song file (verified by reading it back).
#include <QString>
#include <QStringList>

class LyricTimeline;

namespace songflow {

// The dropped-file extensions; an extension is taken when it occurs anywhere
// in the literal.
inline const QString kDropExtensions = QStringLiteral(".mp3.wav.pro+");

// Name filters of the open dialogs (Qt form of the documented filters). The
// song dialog offers WAV files in a second line.
QStringList openSongFilters();  // "Песни караоке (*.mp3 *.pro+ *.elyr)", "Звук WAV (*.wav)"
QStringList addPlusFilters();   // "Плюс MP3 (*.mp3)"
QStringList pictureFilters();   // "Картинки JPEG (*.jpg)"
inline const QString kPictureDialogTitle = QStringLiteral("Выберите файл");

// The file to open for dropped files, or empty to ignore the drop: the first
// file only; an ".elyr" (any case) gives the MP3 of the same name, using
// ".MP3" or ".mp3" as it exists (".MP3" when neither does); otherwise the
// file when its extension occurs in kDropExtensions.
QString dropTarget(const QStringList& files);

// The start folder of the dialogs: the folder of songFileName.
QString dialogFolder(const QString& songFileName);

// Puts "·" before the extension of path, or removes the first "·" when there
// is one; renames the file. False when the file does not exist or the rename
// fails; newPath (when given) receives the new name on success.
bool toggleBackVocalMark(const QString& path, QString* newPath = nullptr);

struct LyricWriteResult {
    enum Status {
        NotWritten,  // nothing to store, or no song open
        Written,
        TooLong,  // message: "Длинная лирика!", CR and the length
        Failed,   // message: why, and the path; the file is unchanged
    };
    Status status = NotWritten;
    QString message;
};

// Whether path names a song container (".pro+", any letter case).
bool isContainerPath(const QString& path);

// Stores text (empty: removes the lyrics) inside the song file at path: a
// container is written anew with it and its search words, an MP3 gets its tag
// block rewritten (and with id3Lyrics, its SYLT and USLT frames in the same
// rewrite). Written only when the file, read back, gives the text.
LyricWriteResult storeLyricText(const QString& path, const QString& text, const QString& searchWords,
                                const LyricTimeline* id3Lyrics = nullptr);

}  // namespace songflow
