#pragma once
// The list of songs opened last ("Файл" shows it): the newest first, each
// song once, at most kMax of them.
#include <QString>
#include <QStringList>

namespace recentsongs {

constexpr int kMax = 10;

// The list with path in front (moved there when it was in the list already).
QStringList added(const QStringList& list, const QString& path);
// The list without path.
QStringList removed(const QStringList& list, const QString& path);
// The caption of item number (from 1): "1 Песня.mp3", an "&" doubled so that
// it is shown and not taken for a keyboard accelerator.
QString caption(int number, const QString& path);

}  // namespace recentsongs
