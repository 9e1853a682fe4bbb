#pragma once
// "Файл → Экспорт лирики…" and "Файл → Импорт лирики…" of the main window, and
// lyric files of other programs dropped on it. The work is done by
// lyricexchangeflow; here are the dialogs and the window's refresh.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class MainWindow;
class MainMenus;

class LyricExchangeActions : public QObject {
    Q_OBJECT
public:
    // Answers the two items of "Файл" and watches the window's drops.
    LyricExchangeActions(MainWindow* window, const MainMenus& menus);

    // The dialogs; tests replace them. chooseSaveFile returns the path and
    // sets the chosen filter; both return an empty path when cancelled.
    std::function<QString(const QStringList& filters, QString& selectedFilter)> chooseSaveFile;
    std::function<QString(const QStringList& filters)> chooseOpenFile;

    void exportMenuClick();
    void importMenuClick();
    // Asks before replacing unsaved timing work, then loads path as one step.
    void importFile(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The singer's note on each syllable from the plus, with a progress dialog;
    // empty (all notes freestyle) when it cannot be found.
    std::vector<std::optional<int>> sungPitchesWithProgress(bool* cancelled);

    MainWindow* w_;
};
