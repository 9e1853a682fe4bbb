#pragma once
// The songs opened last at the end of the "Файл" menu, newest first. A song
// that is no longer there is taken off the list with one message.
#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

class RecentSongsMenu : public QObject {
    Q_OBJECT
public:
    // list: the settings' RecentSongs, kept up to date here.
    RecentSongsMenu(QMenu& fileMenu, QStringList& list, QObject* parent);

    std::function<void(const QString& path)> open;
    std::function<void(const QString& message)> tell;

    // A song was opened: it goes to the top.
    void songOpened(const QString& path);
    // Fills the menu's items from the list (also each time the menu opens).
    void refresh();
    // The item that opens song number `number` (from 1); null when none.
    QAction* item(int number) const;

private:
    void choose(const QString& path);

    QMenu& menu_;
    QStringList& list_;
    QAction* separator_ = nullptr;
    QList<QAction*> items_;
};
