// Undo and redo of the lyric timeline in the main window ("Правка"), and the
// question about unsaved timing work when the window closes or another song opens.
#include "MainWindow.h"

#include "TextPaneWidget.h"
#include "lyricimport.h"
#include "recoveryfile.h"
#include "tapsync.h"
#include "tapundo.h"
#include "timelineeditor.h"
#include "timelinehistory.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextDocument>

namespace {

bool isUndoKey(const QKeyEvent* e) {
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return e->key() == Qt::Key_Z && mods == Qt::ControlModifier;
}

bool isRedoKey(const QKeyEvent* e) {
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return (e->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
           (e->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

// Which of the two histories the keys of the text pane reach: the pane keeps
// its own undo while it is editable and was edited after the timeline last
// changed; otherwise (and always in the sync mode, where the pane is
// read-only) Ctrl+Z and Ctrl+Y act on the timeline.
class UndoRouter : public QObject {
public:
    UndoRouter(MainWindow* w, QObject* parent) : QObject(parent), w_(w) {}
    bool paneLast = false;  // the pane's text was edited after the last timeline step

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == w_->PBox && event->type() == QEvent::MouseButtonRelease) {
            // A drag ends: its moves are one step.
            if (w_->timelineHistory) w_->timelineHistory->closeGroup();
            return false;
        }
        const bool override = event->type() == QEvent::ShortcutOverride;
        if (watched != w_->m || (!override && event->type() != QEvent::KeyPress)) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = isUndoKey(key), redo = isRedoKey(key);
        if (!undo && !redo) return false;
        TextPaneWidget* pane = w_->m;
        QTextDocument* doc = pane->document();
        const bool paneCan = !pane->isReadOnly() && (undo ? doc->isUndoAvailable() : doc->isRedoAvailable());
        const bool timelineCan = undo ? w_->timelineHistory->canUndo() : w_->timelineHistory->canRedo();
        const bool paneWins = paneCan && (paneLast || !timelineCan);
        if (override) {
            // Accepted: the key comes to the pane as a key press (handled
            // below); ignored: the window's shortcut runs.
            if (paneWins)
                event->accept();
            else
                event->ignore();
            return true;
        }
        if (paneWins) {
            // The pane's own history, with the same keys on every platform.
            if (undo)
                pane->undo();
            else
                pane->redo();
            pane->ensureCursorVisible();
            paneLast = true;
        }
        return true;
    }

private:
    MainWindow* w_;
};

struct UndoParts {
    std::unique_ptr<TimelineHistory> history;
    std::unique_ptr<TapUndo> tapUndo;  // keeps the text pane in step while tapping
    UndoRouter* router = nullptr;
    QTimer* recoveryTimer = nullptr;
    // One writer thread: snapshots reach the disk in the order they were taken.
    QThreadPool writer;
    bool ownsRecovery = false;  // this session wrote the file or took it over
    UndoParts() { writer.setMaxThreadCount(1); }
    ~UndoParts() { writer.waitForDone(); }
};

UndoParts& partsOf(const std::shared_ptr<void>& p) { return *static_cast<UndoParts*>(p.get()); }

}  // namespace

void MainWindow::setupUndo() {
    auto parts = std::make_shared<UndoParts>();
    undoParts_ = parts;
    parts->history = std::make_unique<TimelineHistory>(st);
    timelineHistory = parts->history.get();
    timelineEditor->editHooks = timelineHistory->hooks();
    parts->tapUndo = std::make_unique<TapUndo>(st, *m, *tapSync, *timelineHistory);
    tapSync->editHooks = parts->tapUndo->hooks(timelineHistory->hooks());

    menuEdit = new QMenu(QStringLiteral("Правка"), this);
    menuBar()->insertMenu(menuLyric->menuAction(), menuEdit);
    actUndo = menuEdit->addAction(QStringLiteral("Отменить"));
    actUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actRedo = menuEdit->addAction(QStringLiteral("Повторить"));
    actRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* a : {actUndo, actRedo}) a->setShortcutContext(Qt::WindowShortcut);
    connect(actUndo, &QAction::triggered, this, &MainWindow::undoMenuClick);
    connect(actRedo, &QAction::triggered, this, &MainWindow::redoMenuClick);

    parts->router = new UndoRouter(this, this);
    UndoRouter* router = parts->router;
    m->installEventFilter(router);
    PBox->installEventFilter(router);
    connect(m->document(), &QTextDocument::undoCommandAdded, this, [router] { router->paneLast = true; });
    recoveryFilePath = recovery::defaultPath();
    parts->recoveryTimer = new QTimer(this);
    parts->recoveryTimer->setSingleShot(true);
    connect(parts->recoveryTimer, &QTimer::timeout, this, [this] {
        if (timingModified()) writeRecoveryNow();
    });
    QTimer* recoveryTimer = parts->recoveryTimer;
    timelineHistory->stacksChanged = [this, router, recoveryTimer] {
        router->paneLast = false;
        updateUndoActions();
        if (timingModified() && !recoveryTimer->isActive()) recoveryTimer->start(recoveryIntervalMs);
    };
    // The end of a sync session (the pane becomes editable again) writes at
    // once, after the session's last edit is recorded.
    auto paneReadOnly = tapSync->setPaneReadOnly;
    tapSync->setPaneReadOnly = [this, paneReadOnly](bool on) {
        if (paneReadOnly) paneReadOnly(on);
        if (!on)
            QTimer::singleShot(0, this, [this] {
                if (timingModified()) writeRecoveryNow();
            });
    };

    askYesNo = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
                       QMessageBox::Yes
                   ? Answer::Yes
                   : Answer::No;
    };
    askYesNoCancel = [this](const QString& title, const QString& text) {
        const auto b = QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                             QMessageBox::Yes);
        return b == QMessageBox::Yes ? Answer::Yes : b == QMessageBox::No ? Answer::No : Answer::Cancel;
    };
    updateUndoActions();
}

void MainWindow::updateUndoActions() {
    const TimelineHistory* h = timelineHistory;
    actUndo->setEnabled(h->canUndo());
    actRedo->setEnabled(h->canRedo());
    actUndo->setText(h->canUndo() ? QStringLiteral("Отменить: ") + h->undoLabel() : QStringLiteral("Отменить"));
    actRedo->setText(h->canRedo() ? QStringLiteral("Повторить: ") + h->redoLabel() : QStringLiteral("Повторить"));
}

void MainWindow::undoMenuClick() {
    if (!partsOf(undoParts_).tapUndo->undo()) return;
    repaintTimeline();
    lyricChanged();
}

void MainWindow::redoMenuClick() {
    if (!partsOf(undoParts_).tapUndo->redo()) return;
    repaintTimeline();
    lyricChanged();
}

void MainWindow::beginWholeStep(const QString& label) { timelineHistory->beginWhole(label); }

bool MainWindow::endWholeStep() { return timelineHistory->endWhole(); }

bool MainWindow::timingModified() const { return timelineHistory && timelineHistory->modified(); }

namespace {

// Removes the recovery file when this session owns it (a file left by an
// earlier run stays until it has been offered).
void discardRecovery(UndoParts& parts, const QString& path) {
    parts.recoveryTimer->stop();
    parts.writer.waitForDone();
    if (parts.ownsRecovery) QFile::remove(path);
    parts.ownsRecovery = false;
}

}  // namespace

void MainWindow::markTimingSaved() {
    timelineHistory->markSaved();
    discardRecovery(partsOf(undoParts_), recoveryFilePath);
}

void MainWindow::markTimingUnsaved() { timelineHistory->markUnsaved(); }

void MainWindow::writeRecoveryNow() {
    UndoParts& parts = partsOf(undoParts_);
    parts.ownsRecovery = true;
    // The copy shares the texts; the text is built and written on the writer thread.
    const QString path = recoveryFilePath;
    parts.writer.start([path, song = st.songFileName, timeline = st.lyrics, when = QDateTime::currentDateTimeUtc()] {
        recovery::write(path, recovery::buildBytes(song, when, timeline));
    });
}

void MainWindow::waitForRecoveryWrites() { partsOf(undoParts_).writer.waitForDone(); }

void MainWindow::offerRecovery() {
    UndoParts& parts = partsOf(undoParts_);
    const QString path = recoveryFilePath;
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    recovery::Snapshot snap;
    if (!recovery::read(path, snap)) {
        QFile::remove(path);  // unreadable
        return;
    }
    // The content decides, never the files' times.
    const recovery::Offer offer = recovery::decideOffer(snap);
    if (offer.kind == recovery::Offer::Discard) {
        QFile::remove(path);  // the song's files hold this work already
        return;
    }
    const Answer a = askYesNo ? askYesNo(windowTitle(), offer.question) : Answer::No;
    if (a != Answer::Yes) {
        QFile::remove(path);
        return;
    }
    // The song first (its own lyrics load as saved), then the recovered timeline
    // as an undoable step that is not saved yet. A song that cannot be opened
    // keeps the file for the next start. A song that has moved: the timeline
    // and the text come back without it.
    const bool withSong = offer.kind == recovery::Offer::WithSong;
    if (withSong && (!openSongForRecovery || !openSongForRecovery(snap.songPath))) return;
    {
        WholeStep step(this, QStringLiteral("восстановление лирики"));
        st.lyrics = std::move(snap.timeline);
        st.blockBegin = st.blockEnd = -1;
    }
    if (!withSong && !st.lyrics.isEmpty()) rebuildTextPane(st.lyrics, *m);
    parts.ownsRecovery = true;
    repaintTimeline();
    lyricChanged();
}

bool MainWindow::confirmLoseTimingWork() {
    if (!timingModified()) {
        discardRecovery(partsOf(undoParts_), recoveryFilePath);
        return true;
    }
    const Answer a = askYesNoCancel ? askYesNoCancel(windowTitle(), QStringLiteral("Сохранить лирику в файл песни?"))
                                    : Answer::Cancel;
    if (a == Answer::Cancel) return false;
    if (a == Answer::No) {
        discardRecovery(partsOf(undoParts_), recoveryFilePath);
        return true;
    }
    // Да: the F5 command. Without it, or when it fails, the work stays open.
    if (!saveLyricsToSong || !saveLyricsToSong()) return false;
    markTimingSaved();
    return true;
}
