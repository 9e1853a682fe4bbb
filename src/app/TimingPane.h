#pragma once
// The timing pane of the main window: the timeline surface PBox in its
// scroll box ScrollBox1, and the button bar above them (start/stop of the
// tap synchronisation, send, step back). A view of the editing session: the
// buttons and the tapping keys call the session's tap synchronisation, the
// surface shows the timeline and repaints when the session asks.
#include "layoutrules.h"

#include <QObject>
#include <cstdint>

class EditorSession;
class QScrollArea;
class QToolButton;
class QWidget;
class TextPaneWidget;
class TimelineWidget;
struct Settings;

class TimingPane : public QObject {
    Q_OBJECT
public:
    // The button bar goes to barParent, the scroll box to boxParent; the
    // tapping keys of the text pane reach the tap synchronisation as well.
    TimingPane(EditorSession& session, TextPaneWidget& pane, const Settings& settings, QWidget* barParent,
               QWidget* boxParent);

    QWidget& buttonBar() const { return *Panel1; }
    QScrollArea& scrollBox() const { return *ScrollBox1; }
    TimelineWidget& surface() const { return *timeline_; }

    // Repaints the timeline (it follows the cursor while the song plays).
    void repaintTimeline();
    // An opened song: the surface takes its height and shows the top.
    void showFromTop(int timelineHeight);
    // The surface and the scroll box take the panel colour of the settings.
    void applyPanelColour();
    // The surface as wide as the scroll box; the start buttons at the right edge.
    void fitToWidth();
    // F3/F4 move half the visible timeline: visibleHeight * (msPerPixel div 2).
    static int32_t rewindStep(int visibleHeight, int msPerPixel);
    int32_t rewindStepMs(int msPerPixel) const;

signals:
    // The scroll box changed size: the window lays out again.
    void layoutNeeded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Settings& settings_;
    QWidget* Panel1 = nullptr;
    QToolButton* Image2 = nullptr;
    QToolButton* SendLyricButton = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* StartSynhroButton = nullptr;
    QToolButton* Image1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    TimelineWidget* timeline_ = nullptr;        // PBox
    layoutrules::WheelScroller wheelScroller_;  // the wheel over the timeline
};
