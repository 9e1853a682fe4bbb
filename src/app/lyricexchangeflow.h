#pragma once
// The editor's export and import of lyric files of other programs, without
// dialogs: the window asks for the file and shows the error these return.
#include "lyricformats.h"

#include <QString>

struct EditorState;
struct Settings;

namespace lyricexchange {

// The ASS style of the karaoke preview's settings: the video font and bold,
// VideoColorPaintText for the sung text, VideoColorText for the text still to
// sing, VideoColorBorder for the outline.
lyricformats::AssStyle assStyleOf(const Settings& settings);

// Writes the editor's timeline in the format, with the open song's title,
// artist, album and length, replacing path atomically. False with error when
// there is nothing to write or the file cannot be written.
// UltraStar: #MP3 is the song's file name; pitches are the syllables' notes
// (empty: all freestyle).
bool exportFromEditor(const EditorState& state, const Settings& settings, const QString& path,
                      lyricformats::LyricFormat format, QString* error = nullptr,
                      const std::vector<std::optional<int>>& pitches = {});

}  // namespace lyricexchange
