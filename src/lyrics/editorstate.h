#pragma once
// The values of the open song and the timing work on it, shared by the timing
// editor, tapping and the song commands. One instance, owned by the editing
// session (EditorSession); the views read it.
#include "lyrictimeline.h"

#include <QString>
#include <QStringList>
#include <cstdint>

struct EditorState {
    QString songFileName;        // full path of the opened song (minus); empty when none
    int32_t songLength = 0;      // ms
    int32_t playPosition = 0;    // ms, last position read from the engine
    int32_t cursorY = 0;         // playPosition div msPerPixel
    int32_t timelineHeight = 0;  // height of the timeline surface in pixels
    int32_t msPerPixel = 10;     // 1000 div percentLyric
    bool syncMode = false;       // the text pane is read-only and taps transfer syllables
    QStringList savedText;       // the text pane's lines while syncMode is on
    int32_t blockBegin = -1;
    int32_t blockEnd = -1;
    int32_t dragIndex = -1;
    int32_t selectedIndex = -1;  // the syllable chosen with Up/Down, drawn like the grabbed one
    int32_t dragY = 0;
    int32_t popupIndex = 0;
    int32_t clickTime = 0;
    LyricTimeline lyrics;  // arrLyric / countLyric
};
