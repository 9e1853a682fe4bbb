#pragma once
// "Видео → Сохранить видео…": a small dialog with the frame size, the frame
// rate and the sound, then the file name, then the render with a progress
// dialog (percentage, time left, "Отмена"). The render runs on threads of its
// own; the window keeps drawing and answering while it runs.
#include "karaokerenderer.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QSpinBox;
class QWidget;

// What the main window hands over when the command is chosen.
struct RenderSource {
    std::vector<TMyLyric> lyric;
    VideoSettings video;
    QByteArray minus;
    QByteArray plus;
    QString songFileName;
};

class RenderVideoDialog : public QDialog {
    Q_OBJECT
public:
    explicit RenderVideoDialog(const RenderSource& source, QWidget* parent = nullptr);

    // The render the chosen options describe.
    RenderJob job() const;

    QComboBox* sizeBox = nullptr;
    QComboBox* fpsBox = nullptr;
    QComboBox* audioBox = nullptr;
    QSpinBox* leadBox = nullptr;

    // The whole command: checks there is something to render, asks for the
    // options and the file name, renders, and tells how it went.
    static void saveVideo(QWidget* parent, const RenderSource& source);
    // Renders with a progress dialog; returns true when `path` holds the video.
    // On failure or cancel, error says why (empty after a cancel).
    static bool renderWithProgress(QWidget* parent, const RenderJob& job, const QString& path, QString* error);
    // "Видео → Сохранить CD+G…": the graphics for karaoke machines, as NAME.cdg or
    // an MP3+G zip holding the song's MP3 and NAME.cdg.
    static void saveCdg(QWidget* parent, const RenderSource& source);
    // Turns the window's "Видео" menu-bar item into a menu: "Окно просмотра"
    // (the item's own command, the preview window), "Сохранить видео…" and
    // "Сохранить CD+G…".
    static void attach(QWidget* window, QAction* videoItem, std::function<RenderSource()> source);

private:
    const RenderSource& source;
};
