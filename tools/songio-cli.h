#pragma once
// quindo-cli commands for the lyrics stored inside song files.
#include <QString>
#include <QStringList>

// Runs "embed" or "strip"; handled is false for other commands. Prints its
// own messages; returns the exit status (0, 1 error, 2 usage).
int runSongFileCommand(const QString& cmd, const QStringList& args, bool& handled);

// The timed lyric text stored inside a song file (empty when none); throws
// the envelope's error for a stored text that does not decompress.
QString lyricsInsideSong(const QString& path);

// Help lines of the commands above.
extern const char* const kSongFileUsage;
