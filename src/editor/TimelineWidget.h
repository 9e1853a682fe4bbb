#pragma once
// PBox: the timeline surface inside the main window's scroll box. It turns
// mouse events into TimelineEditor calls and paints with PBoxPaint.
#include "editorstate.h"
#include "songclock.h"
#include "timelineeditor.h"
#include "timelinepaint.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QMenu;

class TimelineWidget : public QWidget {
    Q_OBJECT
public:
    // Sets editor.repaintTimeline (to refreshTimeline) and editor.inputText (to inputBox).
    TimelineWidget(const EditorState& state, TimelineEditor& editor, SongClock& clock, QWidget* parent = nullptr);

    // Puts the surface into the scroll box: the surface keeps the box's client
    // width - 1, key presses of the box go to keyHandler, and a press on the
    // surface gives the box the keyboard focus.
    void attachTo(QScrollArea* area);
    QScrollArea* scrollArea() const { return area_; }

    // Colours and fonts, read at every paint (the timing pane fills them from the settings).
    std::function<TimelineStyle()> styleProvider;
    // The vocal lane to draw under the syllables, asked at every paint (null: none).
    std::function<const VocalLane*()> laneProvider;
    // Tapping keys of the scroll box (TapSync::mKeyPress); true swallows the key.
    // eventMs: the key event's own time stamp.
    std::function<bool(int key, uint64_t eventMs)> keyHandler;

    void setTimelineHeight(int height);
    // The repaint of the refresh timer and of every edit: while the song plays,
    // scroll so that the cursor is in view; then repaint.
    void refreshTimeline();

    // The timeline's popup menu "PopupMenu" (built here, the only one).
    QMenu* popupMenu() const { return menu_; }

    // Input box of the add/edit commands; cancelling returns text unchanged.
    static QString inputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& text);
    // 32 for space, 13 for Enter, otherwise the first character of the key's text (or 0).
    static int tapKeyCode(const QKeyEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TimelineView currentView() const;

    const EditorState& state_;
    TimelineEditor& editor_;
    SongClock& clock_;
    QPointer<QScrollArea> area_;
    QMenu* menu_ = nullptr;
};

// The timeline popup menu "PopupMenu" with its eleven commands connected to the editor.
QMenu* createTimelinePopupMenu(QWidget* parent, TimelineEditor& editor);

// Routes the tapping keys of a widget (the text pane) to a handler; the key is
// swallowed when the handler returns true.
class TapKeyFilter : public QObject {
    Q_OBJECT
public:
    TapKeyFilter(std::function<bool(int key, uint64_t eventMs)> handler, QObject* parent)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(int key, uint64_t eventMs)> handler_;
};
