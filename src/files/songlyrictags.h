#pragma once
// The lyrics an MP3 carries in both of its tags, written in one rewrite of the
// file: the timed lyric text in the Lyrics3 block at its end (mp3lyrics) and,
// for music players, SYLT and USLT frames in the ID3v2 tag at its start
// (id3lyrics).
#include "mp3lyrics.h"

#include <QString>

class LyricTimeline;

namespace songtags {

// As mp3lyrics::writeMp3Lyrics; with id3Lyrics, an MP3 (by its extension) also
// gets the timeline as SYLT and USLT frames (an empty timeline removes them)
// in the same rewrite: rewriteWithLyricTags.
mp3lyrics::WriteResult writeSongLyrics(const QString& path, const QString& text, const LyricTimeline* id3Lyrics);

// The song file written anew in one pass and renamed over it: the ID3v2 tag
// with the timeline's SYLT and USLT frames (its other frames kept), the audio
// bytes as they were, then the Lyrics3 block whose LYR field is envelope and
// the ID3v1 tag. False with error (the reason and the path) when the file is
// left as it was.
bool rewriteWithLyricTags(const QString& path, const QString& envelope, const LyricTimeline& timeline,
                          QString* error = nullptr);

// What opening a song reads: mp3lyrics::readMp3Lyrics, or when an MP3 holds
// none there, the timed lyric text of the SYLT frame of its ID3v2 tag (empty
// when there is none). Throws UserError as readMp3Lyrics does.
QString readSongLyrics(const QString& path);

}  // namespace songtags
