// The timing editor in the main window: tap synchronisation on the text pane,
// the timeline surface PBox in ScrollBox1 and its popup menu.
#include "MainWindow.h"

#include "TextPaneWidget.h"
#include "TimelineWidget.h"
#include "songclock.h"
#include "tapsync.h"
#include "timelineeditor.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>

namespace {

// The engine may be attached after the window is built: ask it when it is there.
class WindowClock : public SongClock {
public:
    explicit WindowClock(SongClock* const& engine) : engine_(engine) {}
    int32_t GetSongPosition() override { return engine_ ? engine_->GetSongPosition() : 0; }
    void SetSongPosition(int32_t ms) override {
        if (engine_) engine_->SetSongPosition(ms);
    }
    bool IsSongActive() override { return engine_ && engine_->IsSongActive(); }
    bool IsSongPaused() override { return engine_ && engine_->IsSongPaused(); }

private:
    SongClock* const& engine_;
};

struct TimingParts {
    WindowClock clock;
    TimelineEditor editor;
    TapSync sync;
    TimingParts(SongClock* const& engine, EditorState& st, TextLines& pane)
        : clock(engine), editor(st, clock), sync(st, pane, clock) {}
};

}  // namespace

void MainWindow::setupTiming() {
    auto parts = std::make_shared<TimingParts>(songClock, st, *m);
    timingParts_ = parts;
    timelineEditor = &parts->editor;
    tapSync = &parts->sync;

    // PBox becomes the timeline surface.
    timeline = new TimelineWidget(st, *timelineEditor, parts->clock);
    QFont boldFont = PBox->font();
    boldFont.setBold(true);
    timeline->setFont(boldFont);
    delete ScrollBox1->takeWidget();
    timeline->attachTo(ScrollBox1);
    PBox = timeline;
    PBox->installEventFilter(this);
    timeline->styleProvider = [this] { return timelineStyleFrom(settings); };
    timeline->setPopupMenu(PopupMenu);

    timelineEditor->repaintTimeline = [this] { repaintTimeline(); };
    timelineEditor->timelineChanged = [this] { lyricChanged(); };
    tapSync->repaintTimeline = [this] { repaintTimeline(); };
    tapSync->timelineChanged = [this] { lyricChanged(); };
    tapSync->focusPane = [this] { m->setFocus(Qt::OtherFocusReason); };
    const QString paneStyle = m->styleSheet();
    tapSync->setPaneReadOnly = [this, paneStyle](bool on) {
        m->setReadOnly(on);
        // Read-only while tapping: the pane takes a greyer ground (the later rule wins).
        m->setStyleSheet(on ? paneStyle + QStringLiteral(" QPlainTextEdit { background: #4b5363; }") : paneStyle);
    };

    connect(StartSynhroButton, &QToolButton::clicked, this, &MainWindow::StartSynhroButtonClick);
    connect(Image1, &QToolButton::clicked, this, &MainWindow::StartSynhroButtonClick);
    connect(SendLyricButton, &QToolButton::clicked, this, &MainWindow::SendLyricButtonClick);
    connect(Image2, &QToolButton::clicked, this, &MainWindow::SendLyricButtonClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &MainWindow::SpeedButton2Click);

    TimelineEditor* ed = timelineEditor;
    connect(popBlockBegin, &QAction::triggered, this, [ed] { ed->menuBeginBlockClick(); });
    connect(popBlockEnd, &QAction::triggered, this, [ed] { ed->menuEndBlockClick(); });
    connect(popBlockToEnd, &QAction::triggered, this, [ed] { ed->menuBeginEndClick(); });
    connect(popSelectAll, &QAction::triggered, this, [ed] { ed->selectAllMenuClick(); });
    connect(popCopyBlock, &QAction::triggered, this, [ed] { ed->copyBlockMenuClick(); });
    connect(popCancelBlock, &QAction::triggered, this, [ed] { ed->menuCancelBlockClick(); });
    connect(popDeleteBlock, &QAction::triggered, this, [ed] { ed->deleteBlockMenuClick(); });
    connect(popAddLyric, &QAction::triggered, this, [ed] { ed->addLyricMenuClick(); });
    connect(popEditLyric, &QAction::triggered, this, [ed] { ed->editLyricMenuClick(); });
    connect(popDeleteLyric, &QAction::triggered, this, [ed] { ed->deleteLyricMenuClick(); });
}

void MainWindow::repaintTimeline() {
    if (timeline)
        timeline->refreshTimeline();  // follows the cursor while the song plays
    else
        PBox->update();
}

bool MainWindow::mKeyPress(QKeyEvent* event) {
    return tapSync && tapSync->mKeyPress(TimelineWidget::tapKeyCode(event));
}

void MainWindow::StartSynhroButtonClick() { tapSync->StartSynhroButtonClick(); }
void MainWindow::SendLyricButtonClick() { tapSync->SendLyricButtonClick(); }
void MainWindow::SpeedButton2Click() { tapSync->SpeedButton2Click(); }
