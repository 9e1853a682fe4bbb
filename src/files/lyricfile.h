#pragma once
// The timed lyric text: the editor's own textual form of a timed lyric, shared
// by .elyr files, the song container's song-text block and the MP3 lyrics.
//
//   <siteName> ver=02 crc=00000000 <font field>
//   <begin>=<text>              when begin == end
//   <begin>:<end>=<text>        otherwise
//
// Every line ends with CR LF when built; the reader accepts CR LF, CR or LF.
#include <QByteArray>
#include <QString>
#include <QStringList>

class LyricTimeline;

// First word of the header. Readers of the MP3 lyrics accept a text only when
// its first six letters are "quindo" in any letter case.
extern const QString siteName;

// The timed lyric text of the timeline; empty when the timeline is empty.
// saveFont and lyricFontName are the settings of the same names: with saveFont
// the header's last field is "font=" and the font name with spaces as "|".
// The first "/" of entry 0's text is left out of the text (the timeline is
// not changed: the editor records taking it off as a step of its own).
QString buildLyricText(const LyricTimeline& timeline, bool saveFont, const QString& lyricFontName);

// The value after the first occurrence of key ("ver=", "crc=") in a header
// line, up to the first character with a code of 32 or below; empty when the
// key is missing.
QString headerValue(const QString& headerLine, const QString& key);

// Reads a timed lyric text into the timeline. The source is text when it is not
// empty, else the file named by path with its extension replaced by ".elyr".
// The timeline is replaced only when the header is accepted (version 2 or
// below, check value zero); returns whether it was. Bad entry lines are skipped.
// Ends with the end-time pass (without estimation).
bool loadLyricText(LyricTimeline& timeline, const QString& path, const QString& text);

// The same over lines already split; line 0 is the header.
bool loadLyricLines(LyricTimeline& timeline, const QStringList& lines);

// Reads a text file and splits it into lines (see decodeTextFileBytes and
// splitTextLines). An unreadable file gives no lines; never reports an error.
void readTextFileLines(const QString& fileName, QStringList& lines);

// Text of a file's bytes: UTF-16LE when the bytes start FF FE and byte 3 is 0;
// else the bytes up to the first zero byte, as UTF-8 when at least one byte is
// 0x80 or above and all of them are well-formed UTF-8, else code page 1251.
QString decodeTextFileBytes(QByteArrayView bytes);

// True when bytes are well-formed UTF-8 (surrogate code points allowed).
bool isWellFormedUtf8(QByteArrayView bytes);

// Splits at CR LF, CR or LF; a line end at the very end adds no empty line.
QStringList splitTextLines(const QString& text);

// The largest lyric text file the readers accept.
constexpr qint64 kMaxLyricFileBytes = 64ll * 1024 * 1024;
