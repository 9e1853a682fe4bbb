#pragma once
// The timing work that the crash test's helper process does before it is
// killed, shared with the test that checks what comes back.
#include "MainWindow.h"
#include <QAction>
#include "editorsession.h"
#include "timelineeditor.h"

#include <QAction>

inline LyricTimeline seededTimeline() {
    LyricTimeline t;
    int i = 0;
    for (auto [text, beg] : std::initializer_list<std::pair<const char*, uint32_t>>{
             {"/при", 1000}, {"вет ", 1400}, {"мир", 2000}, {"/дом", 3000}, {"и ", 3600}, {"сад", 4200}})
        t.appendLyric(QString::fromUtf8(text), beg, (i++ % 2) ? beg + 200 : beg);
    t.calcEndTimes(false);
    return t;
}

// Saved work to start from (a song without audio when none is open).
inline void seedTimeline(MainWindow& w) {
    if (!w.session().hasSong()) w.session().setSongLength(60000);
    w.session().loadTimeline(seededTimeline());
}

// Three recorded commands: the end-time estimate, a stretch and a text edit.
inline void editTimeline(MainWindow& w) {
    w.findChild<QAction*>(QStringLiteral("actRecalcEnds"))
        ->trigger();  // also built into the crash helper, without gtest
    w.findChild<QAction*>(QStringLiteral("actTempoSlower"))->trigger();
    // The popup's syllable: a right press just below the fourth one ("/дом").
    TimelineEditor& editor = w.session().timelineEditor();
    const int msPerPixel = std::max(1, w.session().state().msPerPixel);
    editor.PBoxMouseDown(120, int(w.session().timeline()[3].timeBeg) / msPerPixel + 1, Qt::RightButton, {});
    editor.inputText = [](const QString&, const QString&, const QString&) { return QStringLiteral("/Дом"); };
    editor.editLyricMenuClick();
}
