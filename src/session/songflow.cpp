#include "songflow.h"

#include "cp1251.h"
#include "editorstate.h"
#include "eprofile.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "songaudio.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

namespace songflow {

QStringList openSongFilters() {
    return {QStringLiteral("quindo karaoke (*.mp3 *.pro+ .elyr)"), QStringLiteral("quindo karaoke (*.wav)")};
}
QStringList addPlusFilters() { return {QStringLiteral("quindo karaoke (*.mp3)")}; }
QStringList pictureFilters() { return {QStringLiteral("quindo karaoke (*.jpg)")}; }

QString fileExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

namespace {

// The saved text has no line mark on its first syllable; nor has the timeline afterwards.
void takeFirstLineMark(LyricTimeline& timeline) {
    if (timeline.isEmpty()) return;
    QString& first = timeline[0].lyric;
    const qsizetype slash = first.indexOf(u'/');
    if (slash >= 0) first.remove(slash, 1);
}

bool occursIn(const QString& ext, const QString& list) { return !ext.isEmpty() && list.contains(ext); }

bool isFile(const QString& path) { return fileio::isRegularFile(path); }

// The file of path's name with the extension ext in any letter case: path
// itself when it has that extension, else the one found on disk; empty when
// there is none.
QString sameNameWithExtension(const QString& path, const QString& ext) {
    if (fileExtension(path).compare(ext, Qt::CaseInsensitive) == 0 && isFile(path)) return path;
    return fileio::findFileAnyCase(textutil::changeFileExt(path, ext));
}

}  // namespace

bool loadSongAudio(PlaybackEngine& engine, const SongAudio& song) {
    if (!song.ok()) {
        engine.LoadSong(QByteArray());  // the previous song is released all the same
        return false;
    }
    const AudioKind kind = audioKindForExtension(song.extension);
    if (!engine.LoadSong(song.minus, kind)) return false;
    if (!song.plus.isEmpty())
        engine.LoadPlus(song.plus, song.isContainer ? AudioKind::Any : audioKindForExtension(fileExtension(song.plusPath)));
    return true;
}

ReloadResult reloadSong(PlaybackEngine& engine, const QString& songFileName) {
    ReloadResult r;
    const SongAudio song = readSongAudio(songFileName);
    r.loaded = loadSongAudio(engine, song);
    if (song.status == SongAudio::ContainerError) r.message = song.message;
    return r;
}

OpenResult openSong(SongContext& ctx, const QString& path) {
    OpenResult r;
    const QString ext = fileExtension(path).toLower();
    QString audioPath;
    QString insideText;
    try {
        if (ext == QLatin1String(".pro+")) {
            audioPath = path;
        } else {
            insideText = mp3lyrics::readMp3Lyrics(path);
            if (!occursIn(ext, kLyricExtensions)) {
                // The extensions in any letter case: "X.MP3" opens on Linux too.
                const QString mp3 = sameNameWithExtension(path, QStringLiteral(".mp3"));
                const QString wav = sameNameWithExtension(path, QStringLiteral(".wav"));
                if (!mp3.isEmpty())
                    audioPath = mp3;
                else if (!wav.isEmpty())
                    audioPath = wav;
            }
            if (insideText.isEmpty() && !isFile(audioPath)) return r;
        }
    } catch (const mp3lyrics::EnvelopeError& e) {
        // Before anything changed.
        r.status = OpenResult::Error;
        r.message = e.message();
        return r;
    }
    r.audioPath = audioPath;
    // What a save of this song cut off by a crash left beside it.
    fileio::removeStaleTemporaries(audioPath);

    EditorState& st = ctx.state;
    st.dragIndex = -1;
    st.blockBegin = -1;
    st.blockEnd = -1;

    bool timerStopped = false;
    bool panelHidden = false;
    try {
        const SongAudio song = readSongAudio(audioPath);
        if (loadSongAudio(ctx.engine, song)) {
            ctx.view.setRefreshTimerActive(false);
            timerStopped = true;
            st.songLength = ctx.engine.songLength;
            st.timelineHeight = st.songLength / std::max<int32_t>(1, st.msPerPixel) + 2000;
            ctx.view.scrollTimelineToTop();
            ctx.view.setTimelineHeight(st.timelineHeight);
            st.songFileName = audioPath;
            ctx.view.setTimelineVisible(false);
            panelHidden = true;
            ctx.view.processPendingEvents();
            if (song.isContainer) {
                if (!song.containerTextError.isEmpty()) throw EProError(song.containerTextError);
                // Only the container's own song text: files beside it are not consulted.
                loadCompanionLyrics(st.lyrics, ctx.m, QStringLiteral("epro"), song.containerText);
            } else {
                loadCompanionLyrics(st.lyrics, ctx.m, audioPath, insideText);
            }
            ctx.view.setRefreshTimerActive(true);
            ctx.view.setTimelineVisible(true);
            panelHidden = false;
            ctx.engine.PlaySong();
            ctx.view.clearPauseMark();
            r.status = OpenResult::Opened;
        } else if (song.status == SongAudio::ContainerError) {
            // The previous song has been released; nothing else changed.
            r.status = OpenResult::Error;
            r.message = song.message;
            return r;
        } else {
            r.status = OpenResult::LoadFailed;
        }
    } catch (const std::exception& e) {
        // The song is loaded: the timer runs again and the timeline panel is
        // shown again; the rest of the opening does not run.
        if (timerStopped) ctx.view.setRefreshTimerActive(true);
        if (panelHidden) ctx.view.setTimelineVisible(true);
        r.status = OpenResult::Error;
        if (const auto* epro = dynamic_cast<const EProError*>(&e))
            r.message = epro->message();
        else if (const auto* env = dynamic_cast<const mp3lyrics::EnvelopeError*>(&e))
            r.message = env->message();
        else if (const auto* lim = dynamic_cast<const LyricLimitError*>(&e))
            r.message = lim->message() + QLatin1Char('\r') + path;
        else
            r.message = QString::fromUtf8(e.what()) + QLatin1Char('\r') + path;
        return r;
    }

    ctx.engine.SetSongPosition(0);
    ctx.view.resetTempoBar();
    ctx.view.showStatusPath(path);
    ctx.view.repaintTimeline();
    ctx.view.sendLyric();
    return r;
}

QString dropTarget(const QStringList& files) {
    if (files.isEmpty()) return {};
    // The whole name: paths here are not limited to 260 characters.
    const QString name = files.first();
    const QString ext = fileExtension(name);
    if (ext.compare(QLatin1String(".elyr"), Qt::CaseInsensitive) == 0) {
        // The MP3 of the same name, in the letter case it has on disk.
        const QString found = fileio::findFileAnyCase(textutil::changeFileExt(name, QStringLiteral(".MP3")));
        if (!found.isEmpty()) return found;
        return textutil::changeFileExt(name, QStringLiteral(".MP3"));
    }
    if (occursIn(ext.toLower(), kDropExtensions)) return name;
    return {};
}

QString dialogFolder(const QString& songFileName) {
    return songFileName.isEmpty() ? QString() : QFileInfo(songFileName).absolutePath();
}

bool addPlus(PlaybackEngine& engine, const QString& chosen) {
    QByteArray bytes;
    if (!readSoundFile(chosen, bytes)) return false;
    return engine.LoadPlus(bytes, audioKindForExtension(fileExtension(chosen)));
}

void clearPlusInfo(PlaybackEngine& engine) {
    const bool plusAudible = engine.plusActive && engine.plusChannel != 0;
    const bool wasPlaying = !engine.IsSongPaused();
    engine.FreePlus();
    // The minus does not take over: nothing plays until the user starts again.
    if (plusAudible && wasPlaying && !engine.IsSongPaused()) engine.PauseSong();
}

bool toggleBackVocalMark(const QString& path, QString* newPath) {
    if (!QFileInfo::exists(path)) return false;
    static const QChar kMark(0x00B7);
    QString target;
    if (!path.contains(kMark)) {
        const QString ext = fileExtension(path);
        target = path.left(path.size() - ext.size()) + kMark + ext;
    } else {
        target = path;
        target.remove(target.indexOf(kMark), 1);
    }
    if (QFileInfo::exists(target)) return false;  // never replace another file
    if (!QFile::rename(path, target)) return false;
    if (newPath) *newPath = target;
    return true;
}

void toggleBackVocal(EditorState& state) {
    if (state.songFileName.isEmpty()) return;
    toggleBackVocalMark(textutil::changeFileExt(state.songFileName, QStringLiteral(".elyr")));
    QString renamed;
    if (toggleBackVocalMark(state.songFileName, &renamed)) state.songFileName = renamed;
}

bool playInPlayer(const QString& songFileName, const PlayerTarget& target) {
    if (!isFile(songFileName)) return false;
    QLocalSocket socket;
    socket.connectToServer(target.socketName);
    if (socket.waitForConnected(target.connectTimeoutMs)) {
        QByteArray msg = (QStringLiteral("playfile-") + songFileName).toUtf8();
        msg.append('\0');
        socket.write(msg);
        const bool sent = socket.waitForBytesWritten(target.connectTimeoutMs);
        socket.disconnectFromServer();
        if (sent) return true;
    }
    return QProcess::startDetached(target.program, {songFileName});
}

bool saveSongAsContainer(EditorState& state, PlaybackEngine& engine, const std::optional<QString>& picture,
                         bool saveFont, const QString& lyricFontName) {
    if (state.songFileName.isEmpty() || engine.minusData().size() < 10) return false;
    QByteArray image;
    if (picture) {
        if (picture->isEmpty() || !QFileInfo::exists(*picture)) return false;
        QString ignored;
        // A picture that cannot be read is left out.
        if (!fileio::readWholeFile(*picture, image, TEProFile::kMaxContainerBytes, &ignored)) image.clear();
    }
    const bool withPlus = engine.plusData().size() > 0 && engine.plusChannel != 0;
    takeFirstLineMark(state.lyrics);
    // The engine's data may live in the container being replaced: the writer
    // renders everything before it renames the new file over the old one.
    saveSongContainer(textutil::changeFileExt(state.songFileName, QStringLiteral(".pro+")), state.lyrics,
                      engine.minusData(), withPlus ? QByteArrayView(engine.plusData()) : QByteArrayView(), image,
                      saveFont, lyricFontName);
    return true;
}

namespace {

LyricWriteResult fromWrite(const mp3lyrics::WriteResult& w) {
    LyricWriteResult r;
    switch (w.status) {
    case mp3lyrics::WriteResult::Written: r.status = LyricWriteResult::Written; break;
    case mp3lyrics::WriteResult::TooLong:
        r.status = LyricWriteResult::TooLong;
        r.message = mp3lyrics::longLyricsMessage(w.envelopeLength);
        break;
    case mp3lyrics::WriteResult::Failed:
        r.status = LyricWriteResult::Failed;
        r.message = w.error;
        break;
    }
    return r;
}

}  // namespace

bool isContainerPath(const QString& path) {
    return fileExtension(path).compare(QLatin1String(".pro+"), Qt::CaseInsensitive) == 0;
}

namespace {

// The lyric text the song file holds now, read as opening the song reads it.
QString storedLyricText(const QString& path) {
    if (isContainerPath(path)) {
        TEProFile container;
        container.loadEproFile(path);
        return container.GetSongText();
    }
    return mp3lyrics::readMp3Lyrics(path);
}

// A write counts only when the song file gives the text back.
LyricWriteResult verified(LyricWriteResult r, const QString& path, const QString& text) {
    if (r.status != LyricWriteResult::Written) return r;
    QString back;
    try {
        back = storedLyricText(path);
    } catch (const EProError&) {
        back = QString();
    } catch (const mp3lyrics::EnvelopeError&) {
        back = QString();
    }
    if (back != text) {
        r.status = LyricWriteResult::Failed;
        r.message = QStringLiteral("Лирика не сохранилась: файл песни после записи читается иначе.\r") + path;
    }
    return r;
}

// F5 and F8 on a song container: the container is written anew with the text.
LyricWriteResult writeIntoContainer(const QString& path, const QString& text, const QString& words) {
    LyricWriteResult r;
    try {
        saveSongTextIntoContainer(path, text, words);
        r.status = LyricWriteResult::Written;
    } catch (const EProError& e) {
        r.status = LyricWriteResult::Failed;
        r.message = e.message();
    }
    return r;
}

}  // namespace

LyricWriteResult storeLyricText(const QString& path, const QString& text, const QString& searchWords) {
    if (path.isEmpty()) return {};
    if (isContainerPath(path)) return verified(writeIntoContainer(path, text, searchWords), path, text);
    // The text goes into the song file in code page 1251.
    return verified(fromWrite(mp3lyrics::writeMp3Lyrics(path, text)), path, cp1251::decode(cp1251::encode(text)));
}

LyricWriteResult saveLyricInsideSong(EditorState& state, bool saveFont, const QString& lyricFontName) {
    takeFirstLineMark(state.lyrics);
    const QString text = buildLyricText(state.lyrics, saveFont, lyricFontName);
    if (text.isEmpty() || state.songFileName.isEmpty()) return {};
    return storeLyricText(state.songFileName, text, searchWordsOf(state.lyrics));
}

LyricWriteResult deleteLyricInsideSong(const EditorState& state) {
    LyricWriteResult r;
    if (state.songFileName.isEmpty()) return r;
    QString error;
    if (lyrics3::removeLyrics3(state.songFileName, &error)) {
        r.status = LyricWriteResult::Written;
    } else {
        r.status = LyricWriteResult::Failed;
        r.message = error;
    }
    return r;
}

LyricWriteResult clearLyric(EditorState& state) {
    const LyricWriteResult r = storeLyricText(state.songFileName, QString(), QString());
    state.lyrics.clearLyric();
    return r;
}

}  // namespace songflow
