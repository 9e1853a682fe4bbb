#pragma once
// Which of the two histories the keys of the text pane reach: the pane keeps
// its own undo while it is editable and was edited after the timeline last
// changed; otherwise (and always in the sync mode, where the pane is
// read-only) Ctrl+Z and Ctrl+Y act on the timeline.
#include <QObject>

class EditorSession;
class QWidget;
class TextPaneWidget;

class UndoKeyRouter : public QObject {
    Q_OBJECT
public:
    // Watches the keys of pane and the end of mouse drags on the timeline surface.
    UndoKeyRouter(EditorSession& session, TextPaneWidget& pane, QWidget& surface, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorSession& session_;
    TextPaneWidget& pane_;
    QWidget& surface_;
    bool paneLast_ = false;  // the pane's text was edited after the last timeline step
};
