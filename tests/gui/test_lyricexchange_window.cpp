// "Файл → Экспорт лирики…", "Файл → Импорт лирики…" and dropped lyric files in
// the main window (offscreen, dialogs replaced).
#include "LyricExchangeActions.h"
#include "MainWindow.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TextPaneWidget.h"
#include "lyricformats.h"
#include "timelinehistory.h"

#include <QAction>
#include <QStatusBar>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include "timelinesupport.h"

namespace {

// Fixture for the lyric import and export commands. The window and its prompt records come from
// PromptedWindowTest, and SetUp swaps the LyricExchangeActions file choosers for lambdas, so each
// test steers a command by setting nextChoice and nextFilter before it triggers it, then reads
// offered to see which filters were shown.
class LyricExchangeWindow : public PromptedWindowTest {
protected:
    void SetUp() override {
        openWindow();
        // The actions object is found as a child of the window, so the window must be open before
        // the choosers can be replaced.
        actions = w->findChild<LyricExchangeActions*>();
        ASSERT_NE(actions, nullptr);
        // Records the filter list that the import offered and answers with nextChoice.
        actions->chooseOpenFile = [this](const QStringList& filters) {
            offered = filters;
            return nextChoice;
        };
        // The save chooser also reports the chosen filter through selected, which is overwritten
        // only when a test set nextFilter; otherwise the command's own choice stands.
        actions->chooseSaveFile = [this](const QStringList& filters, QString& selected) {
            offered = filters;
            if (!nextFilter.isEmpty()) selected = nextFilter;
            return nextChoice;
        };
        // Two SRT cues with CRLF line ends, at 1000–2000 ms and 3000–4000 ms; the tests import or
        // drop this file and expect two syllables, the second starting at 3000.
        ASSERT_TRUE(write("song.srt",
                          "1\r\n00:00:01,000 --> 00:00:02,000\r\nПервая строка\r\n\r\n"
                          "2\r\n00:00:03,000 --> 00:00:04,000\r\nВторая\r\n"));
    }
    // Writes into the temporary folder and gives false if the file cannot be opened or fewer bytes
    // than given were written.
    bool write(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    LyricExchangeActions* actions = nullptr;
    QStringList offered;
    QString nextChoice, nextFilter;
};

TEST_F(LyricExchangeWindow, MenuItemsImportAsOneStepAndAskBeforeReplacingUnsavedWork) {
    const QList<QAction*> items = named<QMenu>(&*w, "menuFile")->actions();
    ASSERT_TRUE(items.contains(named(&*w, "actExportLyric")));
    ASSERT_TRUE(items.contains(named(&*w, "actImportLyric")));
    EXPECT_EQ(named(&*w, "actExportLyric")->text(), QStringLiteral("Экспорт лирики…"));
    EXPECT_EQ(named(&*w, "actImportLyric")->text(), QStringLiteral("Импорт лирики…"));

    nextChoice = dir.filePath("song.srt");
    named(&*w, "actImportLyric")->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // A fresh window holds no unsaved lyric, so the first import replaces it without asking.
    EXPECT_TRUE(questions.isEmpty());  // nothing unsaved yet
    ASSERT_EQ(w->session().state().lyrics.countLyric(), 2);
    // The first syllable of the imported line carries the '/' line mark, while the text pane shows
    // the lines without it.
    EXPECT_EQ(w->session().state().lyrics[0].lyric, QStringLiteral("/Первая строка"));
    EXPECT_EQ(w->textPane().lines(), (QStringList{QStringLiteral("Первая строка"), QStringLiteral("Вторая")}));
    // The first filter offered by the open chooser includes *.ttml.
    EXPECT_TRUE(offered.first().contains(QStringLiteral("*.ttml")));
    EXPECT_TRUE(named(&*w, "actUndo")->isEnabled());
    // The whole import is a single undo step named after it.
    EXPECT_TRUE(named(&*w, "actUndo")->text().endsWith(QStringLiteral("импорт лирики")));

    // The imported timeline is unsaved work: the next import asks; Отмена keeps it.
    ASSERT_TRUE(write("other.lrc", "[00:05.00]Другая\n"));
    nextChoice = dir.filePath("other.lrc");
    named(&*w, "actImportLyric")->trigger();
    // With the fixture's default reply the second import asks once and leaves the two imported
    // syllables in place.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Сохранить лирику в файл песни?"));
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 2);
    // No means do not save, so the import goes ahead and replaces the timeline with the single LRC
    // line.
    reply = SessionPrompts::Answer::No;
    named(&*w, "actImportLyric")->trigger();
    ASSERT_EQ(w->session().state().lyrics.countLyric(), 1);
    EXPECT_EQ(w->session().state().lyrics[0].lyric, QStringLiteral("/Другая"));
    // Undo goes back step by step.
    named(&*w, "actUndo")->trigger();
    // One undo brings back the two syllables of the SRT import, not an empty timeline.
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 2);
}

TEST_F(LyricExchangeWindow, AMalformedFileIsReportedAndLoadsNothing) {
    ASSERT_TRUE(write("bad.vtt", "not a subtitle file"));
    nextChoice = dir.filePath("bad.vtt");
    named(&*w, "actImportLyric")->trigger();
    ASSERT_EQ(errors.size(), 1);
    // The error mentions WEBVTT, the header that a .vtt file must begin with.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("WEBVTT")));
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 0);
    // A failed import records no undo step.
    EXPECT_FALSE(named(&*w, "actUndo")->isEnabled());
}

TEST_F(LyricExchangeWindow, ADroppedLyricFileLoads) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath("song.srt"))});
    // Qt delivers a drop only inside a real drag; the window's filter gets it first.
    QObject* filter = actions;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starting unaccepted shows that the filter itself accepts a dropped lyric file.
    drop.setAccepted(false);
    EXPECT_TRUE(filter->eventFilter(w.get(), &drop));
    EXPECT_TRUE(drop.isAccepted());
    // Songs and other files go on to the window's own drop handling.
    QMimeData songMime;
    songMime.setUrls({QUrl::fromLocalFile(dir.filePath("song.mp3"))});
    QDropEvent songDrop(QPointF(10, 10), Qt::CopyAction, &songMime, Qt::LeftButton, Qt::NoModifier);
    // An .mp3 is not taken, so the filter returns false and leaves the event to the window.
    EXPECT_FALSE(filter->eventFilter(w.get(), &songDrop));
    // QTRY_COMPARE keeps processing events and checking until the count matches or it times out,
    // so a load that finishes after the filter has returned still passes.
    QTRY_COMPARE(w->session().state().lyrics.countLyric(), 2);
    // The second SRT cue's start, 00:00:03,000, arrives as 3000 ms.
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, 3000u);
}

TEST_F(LyricExchangeWindow, ADroppedKarFileAndAnUltraStarDuetImportAsOneStepEach) {
    // A one-track karaoke MIDI file: 480 ticks a quarter, 120 bpm, "\\" starts a page.
    QByteArray track = QByteArray::fromHex("00ff0105") + "@TSng" + QByteArray::fromHex("00ff0103") + "\\La" +
                       QByteArray::fromHex("8360ff0103") + "/la" + QByteArray::fromHex("00ff2f00");
    // A MIDI header chunk followed by the tag of the single track chunk; the track's length and
    // bytes come next.
    QByteArray kar = QByteArray::fromHex(
                         "4d54686400000006000000010"
                         "1e0") +
                     "MTrk";
    // Appends the track length as four bytes, most significant first, as the chunk header needs.
    for (int k = 3; k >= 0; --k) kar += char((track.size() >> (8 * k)) & 0xFF);
    ASSERT_TRUE(write("song.kar", kar + track));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath("song.kar"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    // The filter takes a dropped .kar file like the other lyric files.
    EXPECT_TRUE(static_cast<QObject*>(actions)->eventFilter(w.get(), &drop));
    QTRY_COMPARE(w->session().state().lyrics.countLyric(), 2);
    EXPECT_EQ(w->session().state().lyrics[1].lyric, QStringLiteral("/la"));
    EXPECT_EQ(w->session().state().lyrics[1].timeBeg, 500u);
    // The .kar import is also one undo step named after the import.
    EXPECT_TRUE(named(&*w, "actUndo")->text().endsWith(QStringLiteral("импорт лирики")));

    // A duet as a .txt: the first singer's part, and the author is told.
    ASSERT_TRUE(write("duet.txt", "#TITLE:D\n#BPM:300\nP1\n: 0 4 0 one\nP2\n: 8 4 0 two\nE\n"));
    // The .kar lyrics are now unsaved work, so the import asks, and No lets it replace them.
    reply = SessionPrompts::Answer::No;
    nextChoice = dir.filePath("duet.txt");
    named(&*w, "actImportLyric")->trigger();
    // Only P1's note 'one' is loaded, and P2's 'two' is left out.
    ASSERT_EQ(w->session().state().lyrics.countLyric(), 1);
    EXPECT_EQ(w->session().state().lyrics[0].lyric, QStringLiteral("/one"));
    ASSERT_EQ(errors.size(), 1);
    // One error tells the author which singer's part was taken, naming P1.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("P1")));
    // Undo steps back over the duet import to the two .kar syllables.
    named(&*w, "actUndo")->trigger();
    EXPECT_EQ(w->session().state().lyrics.countLyric(), 2);
}

TEST_F(LyricExchangeWindow, ExportWritesTheChosenFormat) {
    // With an empty timeline the export only reports an error.
    named(&*w, "actExportLyric")->trigger();  // nothing to export yet
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("Нет лирики для экспорта"));
    errors.clear();
    // Two syllables of one line, at 1000 and 1300 ms, so every format below has something to time.
    w->session().loadTimeline(timelineOf({{"/Ка", 1000, 1000}, {"ра", 1300, 1300}}, true));
    const QStringList filters = {QStringLiteral("LRC (*.lrc)"),
                                 QStringLiteral("Enhanced LRC, время слогов (*.lrc)"),
                                 QStringLiteral("ASS караоке (*.ass)"),
                                 QStringLiteral("TTML (*.ttml)"),
                                 QStringLiteral("WebVTT (*.vtt)"),
                                 QStringLiteral("SRT (*.srt)"),
                                 QStringLiteral("UltraStar, ноты для игр (*.txt)")};
    // The filter decides the format; a name without extension gets the format's.
    nextChoice = dir.filePath("out");
    // filters[3] is TTML, so out, typed without an extension, becomes out.ttml.
    nextFilter = filters[3];
    named(&*w, "actExportLyric")->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // The save chooser is offered exactly these seven filters in this order.
    EXPECT_EQ(offered, filters);
    QFile f(dir.filePath("out.ttml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const lyricformats::LyricDocument doc = lyricformats::readTtml(f.readAll());
    // Reading the file back gives one line of two syllables.
    ASSERT_EQ(doc.lines.size(), 1u);
    EXPECT_EQ(doc.lines[0].syllableCount(), 2);
    nextChoice = dir.filePath("out.lrc");
    nextFilter = filters[1];
    named(&*w, "actExportLyric")->trigger();
    QFile e(dir.filePath("out.lrc"));
    ASSERT_TRUE(e.open(QIODevice::ReadOnly));
    // Enhanced LRC writes the line time and then each syllable's own time: 1000 ms as
    // [00:01.00]<00:01.00> and 1300 ms as <00:01.30>.
    EXPECT_TRUE(e.readAll().contains("[00:01.00]<00:01.00>Ка<00:01.30>ра"));
    // A typed extension of another format wins over the filter.
    nextChoice = dir.filePath("typed.srt");
    // The TTML filter stays selected, yet the typed .srt extension decides the format.
    nextFilter = filters[3];
    named(&*w, "actExportLyric")->trigger();
    QFile t(dir.filePath("typed.srt"));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_TRUE(t.readAll().startsWith("1\r\n00:00:01,000 --> "));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // UltraStar without a plus: every note freestyle, and the status bar says so.
    nextChoice = dir.filePath("song");
    // filters[6] is UltraStar, so song becomes song.txt.
    nextFilter = filters[6];
    named(&*w, "actExportLyric")->trigger();
    QFile u(dir.filePath("song.txt"));
    ASSERT_TRUE(u.open(QIODevice::ReadOnly));
    const QByteArray us = u.readAll();
    EXPECT_EQ(lyricformats::readUltraStar(us).syllableCount(), 2);
    // With no plus loaded, each note is written as an F line, the freestyle kind.
    EXPECT_TRUE(us.contains("\nF 0 ")) << us.toStdString();
    // The status bar tells the author that there was no plus.
    EXPECT_TRUE(w->statusBar()->currentMessage().contains(QStringLiteral("плюса нет")))
        << w->statusBar()->currentMessage().toStdString();
}

}  // namespace
