#pragma once
// The menu bar of the main window: "Файл", "Мелодия", "Текст", "Правка",
// "Лирика", "Видео" and "Настройки". Its items call the session's commands
// and the window's; it shows what the session reports (the plus, the pause
// mark, the undo and redo captions).
#include <QKeySequence>
#include <QObject>

class EditorSession;
class MainWindow;
class QAction;
class QMenu;
class QMenuBar;

class MainMenus : public QObject {
    Q_OBJECT
public:
    MainMenus(MainWindow& window, EditorSession& session, QMenuBar& bar);

    // Where other views add their items.
    QMenu& fileMenu() const { return *menuFile_; }
    QMenu& textMenu() const { return *menuText_; }
    QMenu& lyricMenu() const { return *menuLyric_; }
    QAction& videoItem() const { return *N27_; }          // "Видео"
    QAction& settingsItem() const { return *actSettings_; }  // "Настройки"

    // "Сохранять с лирикой  название шрифта" shows the setting.
    void showSaveFont(bool on);

signals:
    // F3 (up) and F4: the window knows how much timeline is visible.
    void rewindRequested(bool up);

private:
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {},
                     bool hidden = false);
    QMenu* addMenu(const char* name, const QString& caption);
    void updateUndoItems();

    MainWindow& window_;
    EditorSession& session_;
    QMenuBar& bar_;
    QMenu* menuFile_ = nullptr;
    QMenu* menuText_ = nullptr;
    QMenu* menuLyric_ = nullptr;
    QAction* actPause_ = nullptr;
    QAction* actUndo_ = nullptr;
    QAction* actRedo_ = nullptr;
    QAction* menuSaveFont_ = nullptr;
    QAction* N27_ = nullptr;
    QAction* actSettings_ = nullptr;
};
