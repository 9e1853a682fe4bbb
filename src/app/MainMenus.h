#pragma once
// The menu bar of the main window: "Файл", "Мелодия", "Текст", "Правка",
// "Лирика", "Видео" and "Настройки", every item built here, once, and found by
// its object name. Items of the session's commands call the session; the
// others are answered by the view that owns the feature (the text commands,
// the vocal aids, the lyric exchange, the video preview, the output device
// menu, the settings dialog), which takes its items from here. The menus show
// what the session reports (the plus, the pause mark, the undo and redo captions).
#include <QKeySequence>
#include <QObject>

class EditorSession;
class QAction;
class QMainWindow;
class QMenu;
class TimingPane;
struct Settings;

class MainMenus : public QObject {
    Q_OBJECT
public:
    MainMenus(QMainWindow& window, EditorSession& session, Settings& settings, TimingPane& timing);

    // An item or a menu by its object name (for the view that answers it).
    QAction& item(const char* name) const;
    QMenu& menu(const char* name) const;

private:
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {},
                     bool hidden = false);
    QMenu* addMenu(QMenu* parent, const char* name, const QString& caption);
    void updateUndoItems();
    void zoom(bool in);

    QMainWindow& window_;
    EditorSession& session_;
    Settings& settings_;
    TimingPane& timing_;
};
