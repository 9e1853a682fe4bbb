#pragma once
// Readers of other programs, from npm, over the editor's lyric exports: the
// W3C TTML/IMSC reader imsc, an Apple-Music-like lyric TTML reader and an
// LRC reader (clrc). They are installed with "npm ci" from the package lock
// beside this file into a folder of the build tree, then run by readers.mjs.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace npmreaders {

// Copies package.json, package-lock.json and readers.mjs from sourceDir into
// dir and installs the locked packages there (once for each lock: a stamp in
// dir remembers it). False with why when node or npm is missing or npm fails.
bool install(const QString& sourceDir, const QString& dir, QString* why);

// Runs readers.mjs in dir over job (see readers.mjs); what the readers saw,
// or nullopt with why (also when it takes longer than timeoutMs: imsc builds
// the whole document's state at every time asked).
std::optional<QJsonObject> read(const QString& dir, const QJsonObject& job, QString* why, int timeoutMs = 600000);

}  // namespace npmreaders
