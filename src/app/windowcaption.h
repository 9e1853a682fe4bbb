#pragma once
// The main window's caption: the program's own with no song; with a song its
// file name first, as desktop programs do, marked with "*" while there is
// timing work not yet saved.
#include <QFileInfo>
#include <QString>

inline const QString kProgramCaption = QStringLiteral("Quindo! караоке редактор") + QStringLiteral("  v0.18");

inline QString windowCaption(const QString& songPath, bool unsavedWork) {
    if (songPath.isEmpty()) return kProgramCaption;
    return (unsavedWork ? QStringLiteral("*") : QString()) + QFileInfo(songPath).fileName() +
           QStringLiteral(" \u2014 ") + kProgramCaption;
}
