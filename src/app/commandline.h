#pragma once
// The editor's command line: quindo-editor [ФАЙЛ], --help and --version, in Russian.
#include <QString>
#include <QStringList>

namespace commandline {

struct Parsed {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString file;     // absolute path of the file to open, or empty
    QString message;  // Error: what is wrong with the arguments
};

// arguments: as QCoreApplication::arguments(), the program first; relative
// paths are taken from currentDir.
Parsed parse(const QStringList& arguments, const QString& currentDir);
QString helpText();
QString versionText();
// What a start with path opens, as a drop of it would; a binary lyric file
// (.lyr, .lyr+, .lyric) opens the MP3 of the same name, which loads it.
QString openTarget(const QString& path);

}  // namespace commandline
