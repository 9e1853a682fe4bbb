#pragma once
// The window tests' way in: widgets, menus and actions found by object name,
// as a user finds them by caption.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

template <typename T = QAction>
T* named(const QObject* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

// The timeline's popup menu and its items.
inline QMenu* timelinePopup(const QObject* window) { return named<QMenu>(window, "PopupMenu"); }
inline QAction* popupItem(const QObject* window, const char* name) {
    return named<QAction>(timelinePopup(window), name);
}
