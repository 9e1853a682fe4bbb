#pragma once
// Saving the karaoke as a video file ("Видео → Сохранить видео…") or as CD+G
// graphics ("Видео → Сохранить CD+G…") without the dialogs: the caller has
// chosen the options and the file; these check, write and say how it went,
// in the words the author is shown. No widgets.
#include "karaokerenderer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// The song and its timeline as they are when a save is chosen (copies: the
// save does not depend on the song staying open).
struct RenderSource {
    std::vector<TMyLyric> lyric;
    VideoSettings video;
    QByteArray minus;
    QByteArray plus;
    QString songFileName;
};

// How a save went: done or not, and the message for the author (empty after a cancel).
struct SaveOutcome {
    bool ok = false;
    QString message;
};

// The file a save dialog offers: beside the song, with its name and `extension`
// ("mp4", "cdg"); "караоке.<extension>" when no song is named.
QString suggestedSavePath(const QString& songFileName, const QString& extension);

class VideoSave {
public:
    // Why a video cannot be made of `source` (no song or no lyric); empty when it can.
    static QString nothingToSave(const RenderSource& source);

    // Called on the calling thread about ten times a second while the render
    // runs: the frames done and the frames in all.
    std::function<void(int64_t done, int64_t total)> progress;
    // Stops the render (from the calling thread, e.g. from progress or a button).
    void cancel() { renderer_.cancel(); }
    bool cancelled() const { return renderer_.wasCancelled(); }

    // Renders `job` into `path` on threads of its own while the calling
    // thread's event loop keeps running. The file appears only when complete.
    // False after a failure (error says why) or a cancel (error empty).
    bool render(const RenderJob& job, const QString& path, QString* error);
    // The command once the options and the file are chosen: ".mp4" is added
    // to a name without an extension, the song's own file is refused, then it renders.
    SaveOutcome save(const RenderJob& job, const QString& songFileName, QString path);

private:
    KaraokeRenderer renderer_;
};

// CD+G once the file is chosen: NAME.cdg, or with `zip` an MP3+G zip holding
// the song's MP3 unchanged and NAME.cdg (the extension is added when the name
// has none). Refuses a song that is not an MP3 for the zip and the song's own
// file; the message tells how many syllables light early on a song too fast for the format.
SaveOutcome saveCdg(const RenderSource& source, QString path, bool zip);
