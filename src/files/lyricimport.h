#pragma once
// Reading the lyrics of a song: the companion lookup over the lyric files
// beside a song, the binary lyric files (.lyr, .lyr+, .lyric) and LRC files.
// None of these readers shows a message; bad records and lines are skipped.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

class LyricTimeline;
class TextLines;

// Finds the lyrics of a song and loads them into the timeline. The source is
// the first that applies: text (lyrics found inside the song) when not empty,
// else the file beside path (its extension replaced) ending ".elyr", ".lyr",
// ".lyr+", ".lrc" or ".lyric". When a source was taken and the timeline is not
// empty, the text pane m is rebuilt from the timeline (one line per display
// line, marks removed) and the end-time pass runs. Returns whether a source was
// taken, also when its reader then accepted nothing. For a song container the
// caller passes "epro" as path and the container's song text.
bool loadCompanionLyrics(LyricTimeline& timeline, TextLines& m, const QString& path, const QString& text);

// Rebuilds the text pane from the timeline: entries whose text starts with "/"
// or "\" start a new line (without the mark, at most 255 characters of it).
void rebuildTextPane(const LyricTimeline& timeline, TextLines& m);

// True for the extensions loadLyricFile reads: .elyr .lyr .lyr+ .lyric .lrc
// (any letter case).
bool isLyricFileName(const QString& fileName);

// Reads one lyric file by its extension as the companion lookup does, with the
// end-time pass when something was loaded. Returns false for other extensions.
bool loadLyricFile(LyricTimeline& timeline, const QString& fileName);

// The 30 bytes of the scrambling key: "Пой со мной под музыку вечером" in
// code page 1251.
const QByteArray& lyricScrambleKey();

// Reads a binary lyric file; ".lyr+" and ".lyric" (any letter case) are
// unscrambled first, ".lyr+" then loses its 33-byte header. An unreadable file
// leaves the timeline untouched.
void readBinaryLyrics(LyricTimeline& timeline, const QString& fileName);

// Replaces the timeline with the records of buf: 4-byte big-endian time in
// 20 ms units, 2-byte big-endian length n (at most 50), n bytes of code page
// 1251 text. A length above 50 or a record head cut off by the end of the data
// ends the parse. No end-time pass.
void parseBinaryLyrics(LyricTimeline& timeline, const uint8_t* buf, size_t len);

// XORs each byte with key byte p (counted from 1, wrapping after 30); returns
// the next key position.
int unscrambleLyrics(uint8_t* buf, size_t len, int p);

// Reads an LRC file with the reader of the lyric formats (line and word tags,
// fractions of one to three digits, [mm:ss] lines, repeated time tags, the
// offset tag, any of its encodings; see lyricformats::readLrc). Replaces the
// timeline and runs the end-time pass; a missing file or one without timed
// lines empties it. Lines at the same time as others are left out (see
// lyricformats::timelineFromDocument).
void readLrcFile(LyricTimeline& timeline, const QString& fileName);

// The same over LRC bytes.
void parseLrcBytes(LyricTimeline& timeline, QByteArrayView bytes);

// The same over lines already read.
void parseLrcLines(LyricTimeline& timeline, const QStringList& lines);
