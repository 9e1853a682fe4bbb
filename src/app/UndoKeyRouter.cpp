#include "UndoKeyRouter.h"
#include "TextPaneWidget.h"
#include "editorsession.h"
#include "timelinehistory.h"

#include <QKeyEvent>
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

UndoKeyRouter::UndoKeyRouter(EditorSession& session, TextPaneWidget& pane, QWidget& surface, QObject* parent)
    : QObject(parent), session_(session), pane_(pane), surface_(surface) {
    pane_.installEventFilter(this);
    surface_.installEventFilter(this);
    connect(pane_.document(), &QTextDocument::undoCommandAdded, this, [this] { paneLast_ = true; });
    connect(&session_, &EditorSession::undoStateChanged, this, [this] { paneLast_ = false; });
}

bool UndoKeyRouter::eventFilter(QObject* watched, QEvent* event) {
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
    const bool paneWins = paneCan && (paneLast_ || !timelineCan);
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
        paneLast_ = true;
    }
    return true;
}
