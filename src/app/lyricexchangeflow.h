#pragma once
// What the export of lyric files of other programs takes from the settings
// (the export itself is the session's command).
#include "lyricformats.h"

#include <QString>

struct Settings;

namespace lyricexchange {

// The ASS style of the karaoke preview's settings: the video font and bold,
// VideoColorPaintText for the sung text, VideoColorText for the text still to
// sing, VideoColorBorder for the outline.
lyricformats::AssStyle assStyleOf(const Settings& settings);

}  // namespace lyricexchange
