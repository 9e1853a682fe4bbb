#pragma once
// The timing work that the crash test's helper process does before it is
// killed, shared with the test that checks what comes back.
#include "MainWindow.h"
#include "timelineeditor.h"
#include "timelinehistory.h"

#include <QAction>

inline void seedTimeline(MainWindow& w) {
    w.st.songLength = 60000;
    int i = 0;
    for (auto [text, beg] : std::initializer_list<std::pair<const char*, uint32_t>>{
             {"/при", 1000}, {"вет ", 1400}, {"мир", 2000}, {"/дом", 3000}, {"и ", 3600}, {"сад", 4200}})
        w.st.lyrics.appendLyric(QString::fromUtf8(text), beg, (i++ % 2) ? beg + 200 : beg);
    w.st.lyrics.calcEndTimes(false);
    w.timelineHistory->clear();
    w.timelineHistory->markSaved();
}

// Three recorded commands: the end-time estimate, a stretch and a text edit.
inline void editTimeline(MainWindow& w) {
    w.actRecalcEnds->trigger();
    w.tempLyricUpMenuClick();
    w.st.popupIndex = 4;
    w.timelineEditor->inputText = [](const QString&, const QString&, const QString&) { return QStringLiteral("/Дом"); };
    w.timelineEditor->editLyricMenuClick();
}
