#pragma once
// quindo-cli render: a timed song to an MP4 video.
#include <QCoreApplication>
#include <QStringList>

#include <memory>

// The application object quindo-cli needs for its first argument: render
// composes text and so needs a GUI application (offscreen unless a platform
// is set); every other command a core one.
std::unique_ptr<QCoreApplication> makeCliApplication(int& argc, char** argv);

// Runs "render"; handled is false for other commands. Prints its own
// messages; returns the exit status (0, 1 error, 2 usage).
int runRenderCommand(const QString& cmd, const QStringList& args, bool& handled);

// "convert" to CD+G: whether the arguments ask for it (--format cdg, or an OUT
// ending in .cdg), and the writing once the lyric is read. songPath (optional)
// gives the length and the title page; prints its messages, returns the status.
class LyricTimeline;
bool isCdgConvert(const QStringList& args);
int convertToCdg(const LyricTimeline& lyric, const QString& out, const QString& songPath, const QString& settingsPath,
                 QString title);

// Help lines of the command above.
extern const char* const kRenderUsage;
