/*
 * Shows the recently opened songs as actions at the end of a file menu, working on a reference to
 * the settings' own list, so every change lands in the settings. The constructor ties refresh to
 * the menu's aboutToShow, so the items are rebuilt each time the menu opens. songOpened and choose
 * edit the list through the recentsongs helpers and then rebuild. A click goes to choose: a file
 * that is gone is dropped and reported through tell, and any other file goes to open. Both
 * callbacks are optional.
 */
#include "RecentSongsMenu.h"

#include "fileio.h"
#include "recentsongs.h"

#include <QAction>
#include <QDir>
#include <QMenu>

RecentSongsMenu::RecentSongsMenu(QMenu& fileMenu, QStringList& list, QObject* parent)
    : QObject(parent), menu_(fileMenu), list_(list) {
    setObjectName(QStringLiteral("RecentSongsMenu"));
    connect(&menu_, &QMenu::aboutToShow, this, &RecentSongsMenu::refresh);
    // An early fill lets item() find actions before the menu has ever been shown.
    refresh();
}

void RecentSongsMenu::songOpened(const QString& path) {
    // added returns a new list; the assignment writes it through the reference into the settings.
    list_ = recentsongs::added(list_, path);
    refresh();
}

void RecentSongsMenu::refresh() {
    for (QAction* a : std::as_const(items_)) {
        menu_.removeAction(a);
        // deleteLater rather than delete, because refresh can run inside an item's own triggered
        // slot (through choose), and that action is still emitting.
        a->deleteLater();
    }
    items_.clear();
    // The separator is made once and then reused by every later refresh.
    if (!separator_) {
        separator_ = menu_.addSeparator();
        separator_->setObjectName(QStringLiteral("recentSongsSeparator"));
    }
    // Items follow whatever else the menu holds.
    menu_.removeAction(separator_);
    // Taking it out and adding it back moves it to the end, so the song items stay below any
    // actions added to the menu since the last refresh.
    menu_.addAction(separator_);
    separator_->setVisible(!list_.isEmpty());
    int number = 0;
    for (const QString& path : std::as_const(list_)) {
        // At most recentsongs::kMax items are shown, even when the stored list is longer.
        if (number == recentsongs::kMax) break;
        // The pre-increment numbers items from 1, so the first path gets caption number 1 and
        // answers to item(1).
        auto* a = new QAction(recentsongs::caption(++number, path), &menu_);
        a->setObjectName(QStringLiteral("actRecentSong%1").arg(number));
        a->setToolTip(QDir::toNativeSeparators(path));
        a->setStatusTip(QDir::toNativeSeparators(path));
        // path is captured by value, so the slot does not depend on the list staying as it is.
        connect(a, &QAction::triggered, this, [this, path] { choose(path); });
        menu_.addAction(a);
        items_ << a;
    }
    menu_.setToolTipsVisible(true);
}

// Number 1 maps to index 0; 0, negative numbers or numbers past the last item give null through
// value's default.
QAction* RecentSongsMenu::item(int number) const { return items_.value(number - 1, nullptr); }

void RecentSongsMenu::choose(const QString& path) {
    if (!fileio::isRegularFile(path)) {
        // Gone (moved, deleted, an unplugged disk): off the list, said once.
        list_ = recentsongs::removed(list_, path);
        refresh();
        if (tell) tell(QStringLiteral("Песня не найдена и убрана из списка: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // A file that still exists goes to the owner's open callback; without one, nothing happens.
    if (open) open(path);
}
