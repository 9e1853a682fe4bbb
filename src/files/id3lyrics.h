#pragma once
// Lyrics in the ID3v2 tag at the start of an MP3, for music players: SYLT (a
// text per syllable with its time in milliseconds; "\n" before a line's first
// syllable, a space before a word's) and USLT (the plain text, a line per
// line). TagLib reads and renders the tag; the other frames of an existing tag
// are kept.
#include <QByteArray>
#include <QString>
#include <optional>

class LyricTimeline;

namespace id3lyrics {

// The largest ID3v2 tag read (its size field allows 256 MB; pictures are seldom
// above a few).
inline constexpr qint64 kMaxTagBytes = 64ll * 1024 * 1024;

// The bytes a leading ID3v2 tag takes (header, body, footer) from the first
// ten bytes of a file; 0 when it does not begin with one.
qint64 tagSize(QByteArrayView first10);

// The ID3v2 tag to put in front of the audio: the frames of oldTag (empty when
// the file has none) without its SYLT and USLT frames, and new SYLT and USLT
// frames of the timeline (none when it is empty). Empty when nothing is left.
QByteArray renderLyricsTag(QByteArrayView oldTag, const LyricTimeline& timeline);

// The timeline of the first SYLT frame with lyrics in an ID3v2 tag (the whole
// tag's bytes); nullopt when there is none or it holds no text.
std::optional<LyricTimeline> readSyncedLyrics(QByteArrayView tag);
// The same for the tag at the start of a file.
std::optional<LyricTimeline> readSyncedLyricsOfFile(const QString& path);

// The plain text of the timeline: a line per display line, words by spaces.
QString plainText(const LyricTimeline& timeline);

}  // namespace id3lyrics
