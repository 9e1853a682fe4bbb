// The timing editor in the main window: tap synchronisation on the text pane,
// the timeline surface PBox in ScrollBox1 and its popup menu. The editors are
// the session's; the window shows what they change.
#include "MainWindow.h"

#include "TextPaneWidget.h"
#include "TimelineWidget.h"
#include "editorsession.h"
#include "tapsync.h"
#include "timelineeditor.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>

void MainWindow::setupTiming() {
    timelineEditor = &session_->timelineEditor();
    tapSync = &session_->tapSync();

    // PBox becomes the timeline surface.
    timeline = new TimelineWidget(session_->state(), *timelineEditor, session_->clock());
    QFont boldFont = PBox->font();
    boldFont.setBold(true);
    timeline->setFont(boldFont);
    delete ScrollBox1->takeWidget();
    timeline->attachTo(ScrollBox1);
    PBox = timeline;
    PBox->installEventFilter(this);
    timeline->styleProvider = [this] { return timelineStyleFrom(settings_); };
    // The timeline's one key route: tapping keys of the scroll box and of the
    // text pane go to the tapping controller.
    auto tapKey = [sync = tapSync](int key) { return sync->mKeyPress(key); };
    timeline->keyHandler = tapKey;
    pane_->installEventFilter(new TapKeyFilter(tapKey, pane_));

    connect(session_, &EditorSession::repaintRequested, this, &MainWindow::repaintTimeline);
    connect(session_, &EditorSession::timelineChanged, this, [this] { lyricChanged(); });
    connect(session_, &EditorSession::focusPaneRequested, this, [this] { pane_->setFocus(Qt::OtherFocusReason); });
    const QString paneStyle = pane_->styleSheet();
    connect(session_, &EditorSession::syncModeChanged, this, [this, paneStyle](bool on) {
        pane_->setReadOnly(on);
        // Read-only while tapping: the pane takes a greyer ground (the later rule wins).
        pane_->setStyleSheet(on ? paneStyle + QStringLiteral(" QPlainTextEdit { background: #4b5363; }") : paneStyle);
    });

    connect(StartSynhroButton, &QToolButton::clicked, this, &MainWindow::StartSynhroButtonClick);
    connect(Image1, &QToolButton::clicked, this, &MainWindow::StartSynhroButtonClick);
    connect(SendLyricButton, &QToolButton::clicked, this, &MainWindow::SendLyricButtonClick);
    connect(Image2, &QToolButton::clicked, this, &MainWindow::SendLyricButtonClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &MainWindow::SpeedButton2Click);
}

void MainWindow::repaintTimeline() {
    if (timeline)
        timeline->refreshTimeline();  // follows the cursor while the song plays
    else
        PBox->update();
}

void MainWindow::StartSynhroButtonClick() { tapSync->StartSynhroButtonClick(); }
void MainWindow::SendLyricButtonClick() { tapSync->SendLyricButtonClick(); }
void MainWindow::SpeedButton2Click() { tapSync->SpeedButton2Click(); }
