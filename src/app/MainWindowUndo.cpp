// Undo and redo of the lyric timeline in the main window ("Правка"), the key
// route between the text pane's own undo and the timeline's, and the window's
// side of unsaved timing work and crash recovery (the session keeps both).
#include "MainWindow.h"

#include "TextPaneWidget.h"
#include "TimelineWidget.h"
#include "TimingPane.h"
#include "editorsession.h"
#include "timelinehistory.h"

#include <QAction>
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

}  // namespace

// Which of the two histories the keys of the text pane reach: the pane keeps
// its own undo while it is editable and was edited after the timeline last
// changed; otherwise (and always in the sync mode, where the pane is
// read-only) Ctrl+Z and Ctrl+Y act on the timeline.
class UndoRouter : public QObject {
public:
    UndoRouter(EditorSession& session, TextPaneWidget& pane, QWidget& surface, QObject* parent)
        : QObject(parent), session_(session), pane_(pane), surface_(surface) {}
    bool paneLast = false;  // the pane's text was edited after the last timeline step

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &surface_ && event->type() == QEvent::MouseButtonRelease) {
            // A drag ends: its moves are one step.
            session_.endDrag();
            return false;
        }
        const bool override = event->type() == QEvent::ShortcutOverride;
        if (watched != &pane_ || (!override && event->type() != QEvent::KeyPress)) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = isUndoKey(key), redo = isRedoKey(key);
        if (!undo && !redo) return false;
        TextPaneWidget* pane = &pane_;
        QTextDocument* doc = pane->document();
        const TimelineHistory& h = session_.history();
        const bool paneCan = !pane->isReadOnly() && (undo ? doc->isUndoAvailable() : doc->isRedoAvailable());
        const bool timelineCan = undo ? h.canUndo() : h.canRedo();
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
    EditorSession& session_;
    TextPaneWidget& pane_;
    QWidget& surface_;
};

void MainWindow::setupUndo() {
    undoRouter_ = new UndoRouter(*session_, *pane_, timingPane_->surface(), this);
    pane_->installEventFilter(undoRouter_);
    timingPane_->surface().installEventFilter(undoRouter_);
    connect(pane_->document(), &QTextDocument::undoCommandAdded, this, [this] { undoRouter_->paneLast = true; });
    connect(session_, &EditorSession::undoStateChanged, this, [this] {
        undoRouter_->paneLast = false;
    });
}

void MainWindow::undoMenuClick() { session_->undo(); }
void MainWindow::redoMenuClick() { session_->redo(); }

bool MainWindow::timingModified() const { return session_->modified(); }
void MainWindow::markTimingSaved() { session_->markSaved(); }
bool MainWindow::confirmLoseTimingWork() { return session_->confirmLoseWork(); }
void MainWindow::writeRecoveryNow() { session_->writeRecoveryNow(); }
void MainWindow::waitForRecoveryWrites() { session_->waitForRecoveryWrites(); }
void MainWindow::offerRecovery() { session_->offerRecovery(); }
