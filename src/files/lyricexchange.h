#pragma once
// Exporting the timeline to the lyric formats of other programs and importing
// from them, over files: what the editor's export and import commands and the
// command-line companion share.
#include "lyricformats.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class LyricTimeline;

namespace lyricexchange {

// Filters of the export dialog, one per writable format, in the order of
// lyricformats::LyricFormat.
QStringList exportFilters();
// The format of an export filter; nullopt for an unknown one.
std::optional<lyricformats::LyricFormat> formatOfFilter(const QString& filter);
// Filters of the import dialog: every readable format first, then each one.
QStringList importFilters();

// True for the files importLyricFile reads: by extension .lrc .ass .ssa .ttml
// .xml .vtt .srt .kar .mid, and a .txt that begins as an UltraStar song.
bool isImportableLyricFile(const QString& path);

// What a song says about itself: title, artist and album from the ID3v1 tag
// of an MP3 (code page 1251), else the title from the file's base name; the
// length when known (ms, 0 when not).
lyricformats::LyricMetadata songMetadata(const QString& songPath, int32_t songLengthMs);

// The sung time [begin, end) of each syllable of the timeline, in the order of
// documentFromTimeline (the order of LyricWriteOptions::pitches).
std::vector<std::pair<uint32_t, uint32_t>> syllableSpans(const LyricTimeline& timeline);

// What an UltraStar export says about its notes: how many of the syllables got
// the singer's pitch, or that every note is freestyle for want of a plus.
QString ultraStarPitchNote(const std::vector<std::optional<int>>& pitches, int syllables);

// Writes the timeline in the format, replacing path atomically. False with
// error (a Russian message) when the timeline is empty or the file cannot be
// written; an old file is then left as it was.
bool exportLyricFile(const LyricTimeline& timeline, const QString& path, lyricformats::LyricFormat format,
                     const lyricformats::LyricMetadata& meta, const lyricformats::LyricWriteOptions& options,
                     QString* error = nullptr);

// Reads a lyric file of another program into a timeline (unless given, the
// format by the content for MIDI and UltraStar, else by the extension).
// nullopt with error (the reason and the path) when it cannot be read or is
// malformed. warning receives, in one message, what was read but not taken:
// tags passed over and the lines left out because the timeline holds one line
// at a time (empty when nothing was).
std::optional<LyricTimeline> importLyricFile(const QString& path, QString* error = nullptr,
                                             std::optional<lyricformats::LyricFormat> format = std::nullopt,
                                             lyricformats::LyricMetadata* meta = nullptr, QString* warning = nullptr);

// The timeline of a document read from path, and in warning what of it was
// not taken (see importLyricFile).
LyricTimeline timelineWithWarning(const lyricformats::LyricDocument& doc, const QString& path, QString* warning);

// The format an export writes: the dialog's filter decides, unless the typed
// name has another format's extension (".lrc" leaves the choice between LRC
// and Enhanced LRC to the filter); a name without an extension gets the
// format's. An unknown filter counts as Enhanced LRC.
lyricformats::LyricFormat exportFormatFor(QString& path, const QString& filter);

// songMetadata from the song's bytes as they were read when it opened (an MP3's
// ID3v1 tag is its last 128 bytes): the file is not read again.
lyricformats::LyricMetadata songMetadata(const QString& songPath, QByteArrayView songBytes, int32_t songLengthMs);

}  // namespace lyricexchange
