#pragma once
// "Видео → Сохранить видео…": a small dialog with the frame size, the frame
// rate and the sound, then the file name, then the render (VideoSave) with a
// progress dialog (percentage, time left, "Отмена"). The render runs on
// threads of its own; the window keeps drawing and answering while it runs.
// "Видео → Сохранить CD+G…": the file dialog before saveCdg.
#include "videosave.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QSpinBox;
class QWidget;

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

    // Checks there is something to render, asks for the options and the file
    // name, saves, and tells how it went.
    static void saveVideo(QWidget* parent, const RenderSource& source);
    // Renders with a progress dialog; returns true when `path` holds the video.
    // On failure or cancel, error says why (empty after a cancel).
    static bool renderWithProgress(QWidget* parent, const RenderJob& job, const QString& path, QString* error);
    // Asks for the file (NAME.cdg or an MP3+G zip), saves, and tells how it went.
    static void saveCdg(QWidget* parent, const RenderSource& source);

private:
    const RenderSource& source;
};
