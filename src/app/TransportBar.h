#pragma once
// The transport bar under the text pane: the tempo and level sliders, the
// minus/plus button, the pause button and the song slider. A view of the
// editing session: it shows what the session reports and calls its transport
// commands.
#include <QString>
#include <QWidget>
#include <cstdint>

class EditorSession;
class QPushButton;
class QSlider;
class QToolButton;

class TransportBar : public QWidget {
    Q_OBJECT
public:
    // A slider that takes the keyboard focus hands it to focusTarget (the
    // timeline's scroll box keeps the tapping keys).
    TransportBar(EditorSession& session, QWidget* focusTarget, QWidget* parent = nullptr);

    // The refresh tick: the song slider follows the heard position without seeking.
    void showPosition(int32_t ms);
    // Caption of ButtonPlus: "-" while the plus is audible, else "+".
    static QString plusCaption(bool plusAudible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorSession& session_;
    QWidget* focusTarget_;
    QSlider* tempo_;
    QSlider* level_;
    QSlider* song_;
    QPushButton* plus_;
    QToolButton* pause_;
    bool programMove_ = false;  // the slider is moved by the program, not by the author
};
