#include "editorsession.h"

#include "audiosource.h"
#include "autotime.h"
#include "eprofile.h"
#include "fileio.h"
#include "lyricexchange.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrics3tag.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "recoveryfile.h"
#include "songflow.h"
#include "songsource.h"
#include "tapsync.h"
#include "tapundo.h"
#include "textlines.h"
#include "textutil.h"
#include "timelineeditor.h"
#include "timelinehistory.h"
#include "vocalanalyzer.h"
#include "vocalsnap.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

namespace {

// The song clock handed to the editors: the engine, or a clock set in its place.
class EngineClock final : public SongClock {
public:
    explicit EngineClock(PlaybackEngine& engine) : engine_(engine) {}
    SongClock* source = nullptr;
    int32_t GetSongPosition() override { return clock().GetSongPosition(); }
    int32_t GetSongPositionAgo(double agoMs) override { return clock().GetSongPositionAgo(agoMs); }
    void SetSongPosition(int32_t ms) override { clock().SetSongPosition(ms); }
    bool IsSongActive() override { return clock().IsSongActive(); }
    bool IsSongPaused() override { return clock().IsSongPaused(); }

private:
    SongClock& clock() { return source ? *source : static_cast<SongClock&>(engine_); }
    PlaybackEngine& engine_;
};

// What the song file holds now, for telling later whether someone else wrote it.
DiskSnapshot snapshotOf(const QString& songPath) {
    return DiskSnapshot::take(songPath, songflow::isContainerPath(songPath) ? DiskSnapshot::Extent::WholeFile
                                                                            : DiskSnapshot::Extent::HeadAndTail);
}

// The message for the exception being handled, a failure on the song file at
// path: the reader's or writer's own text, or what any other exception says.
QString failureMessage(const QString& path) {
    try {
        throw;
    } catch (const UserError& e) {
        return e.messageFor(path);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()) + QLatin1Char('\r') + path;
    }
}

}  // namespace

struct EditorSession::Recovery {
    QTimer* timer = nullptr;
    // One writer thread: snapshots reach the disk in the order they were taken.
    QThreadPool writer;
    bool owns = false;  // this session wrote the file or took it over
    Recovery() { writer.setMaxThreadCount(1); }
    ~Recovery() { writer.waitForDone(); }
};

EditorSession::EditorSession(PlaybackEngine& engine, TextLines& pane, SessionPrompts& prompts, QObject* parent)
    : QObject(parent), engine_(engine), pane_(pane), prompts_(prompts) {
    clock_ = std::make_unique<EngineClock>(engine_);
    history_ = std::make_unique<TimelineHistory>(state_);
    editor_ = std::make_unique<TimelineEditor>(state_, *clock_);
    tapSync_ = std::make_unique<TapSync>(state_, pane_, *clock_);
    tapUndo_ = std::make_unique<TapUndo>(state_, pane_, *tapSync_, *history_);
    recovery_ = std::make_unique<Recovery>();
    recoveryFilePath = recovery::defaultPath();

    // Every edit of the editor and of tapping is a recorded step; the range
    // of the last one goes with the change signal.
    auto range = std::make_shared<TimelineChange>();
    TimelineEditHooks hooks = history_->hooks();
    hooks.editEnded = [this, range, ended = hooks.editEnded](TimelineEditKind kind, const TimelineChange& change) {
        ended(kind, change);
        if (change.changed()) *range = change;
    };
    editor_->editHooks = hooks;
    // Taps also note what they did to the text pane, so undo can put it back.
    tapSync_->editHooks = tapUndo_->hooks(hooks);
    auto changed = [this, range] {
        const TimelineChange c = *range;
        *range = TimelineChange();
        // A burst of nudges or a drag is one step only once it ends, but it is
        // unsaved work from its first change on.
        historyChanged();
        emit timelineChanged(c);
    };
    editor_->timelineChanged = changed;
    tapSync_->timelineChanged = changed;
    editor_->repaintTimeline = [this] { emit repaintRequested(); };
    tapSync_->repaintTimeline = [this] { emit repaintRequested(); };
    tapSync_->focusPane = [this] { emit focusPaneRequested(); };
    tapSync_->tapIgnored = [this] { emit tapIgnored(); };
    tapSync_->setPaneReadOnly = [this](bool on) {
        emit syncModeChanged(on);
        // The end of a tapping session writes the recovery copy at once, after
        // its last edit is recorded.
        if (!on)
            QTimer::singleShot(0, this, [this] {
                if (modified()) writeRecoveryNow();
            });
    };

    recovery_->timer = new QTimer(this);
    recovery_->timer->setSingleShot(true);
    connect(recovery_->timer, &QTimer::timeout, this, [this] {
        if (modified()) writeRecoveryNow();
    });
    history_->stacksChanged = [this] { historyChanged(); };

    connect(&engine_, &PlaybackEngine::songLengthChanged, this, [this](int32_t ms) {
        state_.songLength = ms;
        emit songLengthChanged(ms);
    });
    connect(&engine_, &PlaybackEngine::plusAvailableChanged, this, [this](bool on) { emit plusChanged(on); });
    connect(&engine_, &PlaybackEngine::plusActiveChanged, this, &EditorSession::plusAudibleChanged);

    // The line loop follows the heard position: past the line's end (or well
    // before its start, after a seek) it goes back to the start.
    loopTimer_ = new QTimer(this);
    loopTimer_->setInterval(20);
    connect(loopTimer_, &QTimer::timeout, this, [this] {
        const int64_t pos = engine_.GetSongPosition();
        if (pos >= loopEnd_ || pos < loopStart_ - 250) engine_.SetSongPosition(int32_t(loopStart_));
    });
    connect(this, &EditorSession::songOpened, this, [this] {
        if (lineLooping()) toggleLineLoop();
    });

    // The vocal analysis follows the session's own song events; several of
    // them at once (a song with its plus) start it once.
    analyzer_ = std::make_unique<VocalAnalyzer>();
    connect(analyzer_.get(), &VocalAnalyzer::progress, this, &EditorSession::vocalProgress);
    connect(analyzer_.get(), &VocalAnalyzer::failed, this, &EditorSession::vocalAnalysisFailed);
    connect(analyzer_.get(), &VocalAnalyzer::finished, this, [this] {
        applySnap();
        emit vocalAnalysisFinished();
        emit repaintRequested();
    });
    auto later = [this] {
        if (!analysisOn_ || analysisQueued_) return;
        analysisQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            analysisQueued_ = false;
            restartVocalAnalysis();
        });
    };
    connect(this, &EditorSession::songOpened, this, later);
    connect(this, &EditorSession::plusChanged, this, later);
}

EditorSession::~EditorSession() {
    // The pointers into the track go before the analyzer that holds it.
    tapSync_->snapOnsets = nullptr;
    editor_->snapOnsets = nullptr;
    analyzer_.reset();
    // Writers finish before the timeline they copy from goes away.
    recovery_->writer.waitForDone();
}

SongClock& EditorSession::clock() { return *clock_; }

void EditorSession::setClockSource(SongClock* source) { static_cast<EngineClock&>(*clock_).source = source; }

// ---------------------------------------------------------------- view values

int32_t EditorSession::msPerPixelFor(int32_t percentLyric) { return 1000 / std::max<int32_t>(1, percentLyric); }

void EditorSession::setZoomPercent(int32_t percentLyric) { state_.msPerPixel = msPerPixelFor(percentLyric); }

int32_t EditorSession::updatePlayPosition() {
    state_.playPosition = clock_->GetSongPosition();
    state_.cursorY = state_.playPosition / std::max<int32_t>(1, state_.msPerPixel);
    return state_.playPosition;
}

// ---------------------------------------------------------------- recording

void EditorSession::beginWhole(const QString& label) {
    wholeCount_ = state_.lyrics.countLyric();
    history_->beginWhole(label);
}

bool EditorSession::endWhole() {
    const bool changed = history_->endWhole();
    if (changed) emitWhole(wholeCount_);
    return changed;
}

void EditorSession::emitWhole(int oldCount) {
    emit timelineChanged(TimelineChange{0, oldCount, state_.lyrics.countLyric()});
    emit repaintRequested();
}

void EditorSession::historyChanged() {
    emit undoStateChanged();
    const bool now = modified();
    if (now && !recovery_->timer->isActive()) recovery_->timer->start(recoveryIntervalMs);
    if (now != lastModified_) {
        lastModified_ = now;
        emit savedStateChanged(now);
    }
}

bool EditorSession::modified() const { return history_->modified(); }

void EditorSession::markSaved() {
    history_->markSaved();
    discardRecovery();
    historyChanged();
}

// ---------------------------------------------------------------- songs

bool EditorSession::engineLoad(const QByteArray& minus, const QByteArray& plus, const QString& kind,
                               const QString& plusKind) {
    if (!engine_.LoadSong(minus, audioKindForExtension(kind))) return false;
    if (!plus.isEmpty()) engine_.LoadPlus(plus, audioKindForExtension(plusKind));
    return true;
}

SessionResult EditorSession::openSong(const QString& path) {
    if (!confirmLoseWork()) return SessionResult::success();
    songsource::Target target;
    if (SessionResult r = songsource::resolve(path, target); !r) {
        prompts_.showError(r.message());
        return r;
    }
    if (target.nothing) return SessionResult::success();
    const SessionResult r = loadSong(target.audioPath, path, target.insideLyrics);
    if (!r) prompts_.showError(r.message());
    return r;
}

SessionResult EditorSession::loadSong(const QString& audioPath, const QString& shownPath, const QString& insideLyrics,
                                      bool freshHistory) {
    // Everything is read and checked before the open song is let go.
    songsource::Song song;
    // Lyrics inside a file with no audio beside it: nothing to play, nothing changes.
    if (audioPath.isEmpty()) return SessionResult::success();
    if (SessionResult r = songsource::read(audioPath, song); !r) return r;
    // What a save of this song cut off by a crash left beside it.
    fileio::removeStaleTemporaries(audioPath);

    const QString plusKind = song.isContainer ? QString() : textutil::fileExtension(song.plusPath).mid(1);
    if (!engineLoad(song.minus, song.plus, song.kind, plusKind)) {
        // The engine let the previous song go: it plays again from the bytes held here.
        if (!minus_.isEmpty()) engineLoad(minus_, plus_, kind_, plusKind_);
        return SessionResult::failure(songsource::notAudioMessage(song.path));
    }
    state_.songFileName = song.path;
    disk_ = DiskSnapshot::take(song.path,
                               song.isContainer ? DiskSnapshot::Extent::WholeFile : DiskSnapshot::Extent::HeadAndTail);
    plusKind_ = plusKind;
    kind_ = song.kind;
    minus_ = std::move(song.minus);
    plus_ = song.plus;
    state_.dragIndex = -1;
    state_.blockBegin = -1;
    state_.blockEnd = -1;
    state_.songLength = engine_.songLength;
    state_.timelineHeight = state_.songLength / std::max<int32_t>(1, state_.msPerPixel) + 2000;

    // The song's own lyrics are saved work; a timeline kept from the previous
    // song (this one has none) is not in this song's file.
    bool loaded = false;
    beginWhole(QStringLiteral("загрузка лирики"));
    try {
        if (song.isContainer)
            // Only the container's own song text: files beside it are not consulted.
            loadCompanionLyrics(state_.lyrics, pane_, QStringLiteral("epro"), song.containerText);
        else
            loadCompanionLyrics(state_.lyrics, pane_, song.path, insideLyrics);
    } catch (const std::exception&) {
        endWhole();
        return SessionResult::failure(failureMessage(song.path));
    }
    loaded = endWhole();
    // Every song starts its own history: undo never reaches back into the
    // timing work on a song opened before.
    if (freshHistory) history_->clear();
    SessionResult result;
    // A container whose song text cannot be read still plays; the author is told why.
    if (!song.containerTextError.isEmpty()) result = SessionResult::failure(song.containerTextError);
    if (loaded || state_.lyrics.isEmpty())
        markSaved();
    else
        history_->markUnsaved();
    historyChanged();

    engine_.PlaySong();
    pauseMarked_ = false;
    emit playStateChanged(false);
    engine_.SetSongPosition(0);
    emit songOpened(shownPath);
    emit repaintRequested();
    emit timelineChanged(TimelineChange());
    return result;
}

namespace {
// The title of the open dialogs (song, plus).
const QString kOpenDialogTitle = QStringLiteral("Выберите файл");
}  // namespace

QString EditorSession::dialogFolder() const {
    if (!state_.songFileName.isEmpty()) return songflow::dialogFolder(state_.songFileName);
    const QString last = options ? options().lastSongFolder : QString();
    return QFileInfo(last).isDir() ? last : QString();
}

SessionResult EditorSession::openSongWithDialog() {
    const QString chosen = prompts_.chooseFile(kOpenDialogTitle, dialogFolder(), songflow::openSongFilters());
    return chosen.isEmpty() ? SessionResult::success() : openSong(chosen);
}

QString EditorSession::dropTarget(const QStringList& files) { return songflow::dropTarget(files); }

SessionResult EditorSession::dropFiles(const QStringList& files) {
    const QString target = dropTarget(files);
    return target.isEmpty() ? SessionResult::success() : openSong(target);
}

SessionResult EditorSession::addPlus(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return SessionResult::success();  // as the dialog: nothing
    QByteArray bytes;
    SessionResult r = songsource::readPlus(path, bytes);
    const QString plusKind = textutil::fileExtension(path).mid(1);
    if (r && !engine_.LoadPlus(bytes, audioKindForExtension(plusKind)))
        r = SessionResult::failure(songsource::notAudioMessage(path));
    if (!r) {
        prompts_.showError(r.message());
        return r;
    }
    plus_ = std::move(bytes);
    plusKind_ = plusKind;
    return r;
}

SessionResult EditorSession::addPlusWithDialog() {
    const QString chosen = prompts_.chooseFile(kOpenDialogTitle, dialogFolder(), songflow::addPlusFilters());
    return addPlus(chosen);
}

void EditorSession::clearPlus() {
    const bool plusAudible = engine_.plusActive && engine_.plusChannel != 0;
    const bool wasPlaying = !engine_.IsSongPaused();
    engine_.FreePlus();
    // The minus does not take over: nothing plays until the author starts again.
    if (plusAudible && wasPlaying && !engine_.IsSongPaused()) engine_.PauseSong();
    plus_.clear();
}

// ---------------------------------------------------------------- vocal analysis

void EditorSession::setVocalAnalysisEnabled(bool on) {
    analysisOn_ = on;
    if (on)
        restartVocalAnalysis();
    else
        analyzer_->cancel();
}

const vocal::VocalTrack& EditorSession::vocalTrack() const { return analyzer_->track(); }

bool EditorSession::vocalAnalysisRunning() const { return analyzer_->running(); }

void EditorSession::restartVocalAnalysis() {
    if (minus_.isEmpty()) {
        analyzer_->clear();
        analysedMinus_.clear();
        analysedPlus_.clear();
        applySnap();
        emit vocalAnalysisCleared();
        emit repaintRequested();
        return;
    }
    // The same recording read again (start after stop) is not analysed again.
    auto same = [](const QByteArray& now, const QByteArray& analysed) {
        return now.isSharedWith(analysed) || now == analysed;
    };
    if (same(minus_, analysedMinus_) && same(plus_, analysedPlus_)) return;
    analysedMinus_ = minus_;
    analysedPlus_ = plus_;
    analyzer_->start(analysedMinus_, analysedPlus_);
    applySnap();  // no onsets until it ends
    emit vocalAnalysisStarted();
    emit repaintRequested();
}

void EditorSession::setTapDelay(int32_t ms) { tapSync_->tapDelayMs = ms; }

void EditorSession::setSnapToVocal(bool on) {
    snapToVocal_ = on;
    applySnap();
}

void EditorSession::applySnap() {
    const auto& track = analyzer_->track();
    const bool snap = snapToVocal_ && !track.onsets.empty();
    tapSync_->snapOnsets = snap ? &track.marks : nullptr;
    tapSync_->snapWindowMs = vocalsnap::kDefaultWindowMs;
    editor_->snapOnsets = snap ? &track.marks : nullptr;
}

bool EditorSession::alignToVocal() {
    const auto& track = analyzer_->track();
    if (track.onsets.empty()) return false;
    editor_->alignToVocalMenuClick(track.marks, vocalsnap::kDefaultWindowMs);
    return true;
}

void EditorSession::toggleBackVocal() {
    // The lyric file beside the song first, then the song, which the session follows.
    if (state_.songFileName.isEmpty()) return;
    songflow::toggleBackVocalMark(textutil::changeFileExt(state_.songFileName, QStringLiteral(".elyr")));
    QString renamed;
    if (songflow::toggleBackVocalMark(state_.songFileName, &renamed)) state_.songFileName = renamed;
}

bool EditorSession::removeFirstLineMark() {
    if (state_.lyrics.isEmpty() || state_.lyrics[0].lyric.indexOf(u'/') < 0) return false;
    beginWhole(QStringLiteral("сохранение лирики"));
    QString& first = state_.lyrics[0].lyric;
    first.remove(first.indexOf(u'/'), 1);
    return endWhole();
}

SessionResult EditorSession::saveLyricsToSong() {
    const Options o = options ? options() : Options();
    if (state_.lyrics.isEmpty() || state_.songFileName.isEmpty()) return SessionResult::success();
    if (state_.lyrics.countLyric() > LyricTimeline::kMaxSyllables) {
        const SessionResult r = SessionResult::failure(UserError::tooManySyllables().messageFor(state_.songFileName));
        prompts_.showError(r.message());
        return r;
    }
    if (!confirmChangedOnDisk(state_.songFileName)) return SessionResult::success();
    // The saved text has no line mark on its first syllable; the timeline
    // follows it as a step of its own.
    removeFirstLineMark();
    const QString text = buildLyricText(state_.lyrics, o.saveFont, o.lyricFontName);
    // A container keeps the text in its own block; an MP3 in its tag. Saved
    // only when the file gives the text back.
    const songflow::LyricWriteResult w = songflow::storeLyricText(
        state_.songFileName, text, searchWordsOf(state_.lyrics), o.id3Lyrics ? &state_.lyrics : nullptr);
    SessionResult r;
    switch (w.status) {
    case songflow::LyricWriteResult::Written:
        disk_ = snapshotOf(state_.songFileName);
        markSaved();
        emit lyricsWritten();
        emit fileSaved(state_.songFileName);
        break;
    case songflow::LyricWriteResult::TooLong:
        r = SessionResult::failure(w.message);
        emit lyricsWritten();
        break;
    case songflow::LyricWriteResult::Failed: r = SessionResult::failure(w.message); break;
    case songflow::LyricWriteResult::NotWritten: break;
    }
    if (!r) prompts_.showError(r.message());
    return r;
}

namespace {
// What "Да" does when F8 or the tag removal meets a file changed elsewhere.
const QString kYesRemoves = QStringLiteral("удалить из него лирику");
}  // namespace

SessionResult EditorSession::deleteLyricsInSong() {
    if (state_.songFileName.isEmpty()) return SessionResult::success();
    if (!confirmChangedOnDisk(state_.songFileName, kYesRemoves)) return SessionResult::success();
    QString error;
    if (lyrics3::removeLyrics3(state_.songFileName, &error)) {
        disk_ = snapshotOf(state_.songFileName);  // this session's own change
        return SessionResult::success();
    }
    prompts_.showError(error);
    return SessionResult::failure(error);
}

SessionResult EditorSession::clearLyricsInSong() {
    SessionResult r;
    bool written = false;
    if (!state_.songFileName.isEmpty()) {
        if (!confirmChangedOnDisk(state_.songFileName, kYesRemoves)) return SessionResult::success();
        const LyricTimeline none;
        const songflow::LyricWriteResult w = songflow::storeLyricText(
            state_.songFileName, QString(), QString(), (options ? options() : Options()).id3Lyrics ? &none : nullptr);
        written = w.status == songflow::LyricWriteResult::Written;
        if (written) disk_ = snapshotOf(state_.songFileName);  // this session's own change
        if (w.status == songflow::LyricWriteResult::Failed) r = SessionResult::failure(w.message);
    }
    clearTimeline();
    if (written) markSaved();  // the file holds no lyrics either
    if (!r) prompts_.showError(r.message());
    emit repaintRequested();
    return r;
}

SessionResult EditorSession::saveContainer(bool withPicture) {
    if (state_.songFileName.isEmpty() || minus_.size() < 10) return SessionResult::success();
    QByteArray image;
    if (withPicture) {
        const QString picture = prompts_.chooseFile(
            songflow::kPictureDialogTitle, songflow::dialogFolder(state_.songFileName), songflow::pictureFilters());
        if (picture.isEmpty() || !QFileInfo::exists(picture)) return SessionResult::success();
        QFile f(picture);
        // A picture that cannot be read is left out.
        if (QFileInfo(picture).isFile() && QFileInfo(picture).size() <= TEProFile::kMaxContainerBytes &&
            f.open(QIODevice::ReadOnly))
            image = f.readAll();
    }
    const Options o = options ? options() : Options();
    const QString target = textutil::changeFileExt(state_.songFileName, QStringLiteral(".pro+"));
    const bool overOpenSong = target == state_.songFileName;
    if (overOpenSong && !confirmChangedOnDisk(target)) return SessionResult::success();
    removeFirstLineMark();
    const bool withPlus = !plus_.isEmpty() && engine_.plusChannel != 0;
    try {
        saveSongContainer(target, state_.lyrics, minus_, withPlus ? QByteArrayView(plus_) : QByteArrayView(), image,
                          o.saveFont, o.lyricFontName);
    } catch (const std::exception&) {
        const SessionResult r = SessionResult::failure(failureMessage(state_.songFileName));
        prompts_.showError(r.message());
        return r;
    }
    if (overOpenSong) disk_ = DiskSnapshot::take(target, DiskSnapshot::Extent::WholeFile);
    markSaved();
    emit fileSaved(target);
    return SessionResult::success();
}

bool EditorSession::confirmChangedOnDisk(const QString& path, const QString& yesDoes) {
    // A file that is gone or no file any more: the write itself says why it fails.
    if (!fileio::isRegularFile(path) || !disk_.changedOnDisk(path)) return true;
    const SessionPrompts::Answer a =
        prompts_.ask(QStringLiteral("Файл песни изменён другой программой после того, как был открыт:\r%1\r"
                                    "Да — %2, Нет — перечитать файл (ваша работа сохранится в "
                                    "копии восстановления и останется шагом отмены), Отмена — ничего не сохранять.")
                         .arg(path, yesDoes.isEmpty() ? QStringLiteral("записать вашу лирику поверх него") : yesDoes),
                     true);
    if (a == SessionPrompts::Answer::Yes) return true;
    if (a == SessionPrompts::Answer::No) {
        // The work goes to the recovery copy first, which is kept (offered at
        // the next start) whatever the song's file holds.
        writeRecoveryNow();
        waitForRecoveryWrites();
        recovery_->owns = false;
        songsource::Target target;
        SessionResult r = songsource::resolve(path, target);
        if (r && !target.audioPath.isEmpty()) r = loadSong(target.audioPath, path, target.insideLyrics, false);
        if (!r) prompts_.showError(r.message());
    }
    return false;
}

// ---------------------------------------------------------------- playback

SessionResult EditorSession::reloadSong() {
    // After "Стоп" the engine holds nothing: the song plays again from the
    // bytes held here, with the plus attached to it (also one added with
    // "Добавить плюс").
    if (state_.songFileName.isEmpty()) return SessionResult::success();
    if (!minus_.isEmpty() && engineLoad(minus_, plus_, kind_, plusKind_)) return SessionResult::success();
    // Else from its file again; a file that became unreadable is reported, not thrown.
    songsource::Song song;
    SessionResult r = songsource::read(state_.songFileName, song);
    const QString plusKind = song.isContainer ? QString() : textutil::fileExtension(song.plusPath).mid(1);
    if (r && !engineLoad(song.minus, song.plus, song.kind, plusKind))
        r = SessionResult::failure(songsource::notAudioMessage(state_.songFileName));
    if (!r) {
        prompts_.showError(r.message());
        return r;
    }
    kind_ = song.kind;
    minus_ = std::move(song.minus);
    plus_ = std::move(song.plus);
    plusKind_ = plusKind;
    return r;
}

SessionResult EditorSession::play() {
    if (!engine_.hasSong()) {
        if (SessionResult r = reloadSong(); !r || !engine_.hasSong()) return r;
    }
    engine_.SetSongPosition(0);
    engine_.PlaySong();
    if (pauseMarked_) {
        pauseMarked_ = false;
        emit playStateChanged(false);
    }
    return SessionResult::success();
}

void EditorSession::stop() {
    engine_.StopSong();
    if (pauseMarked_) {
        pauseMarked_ = false;
        emit playStateChanged(false);
    }
}

SessionResult EditorSession::togglePause() {
    SessionResult r;
    if (pauseMarked_) {
        if (!engine_.hasSong())
            r = reloadSong();
        else
            engine_.PlaySong();
    } else {
        engine_.PauseSong();
    }
    pauseMarked_ = !pauseMarked_;
    emit playStateChanged(pauseMarked_);
    return r;
}

void EditorSession::pauseButton() { engine_.PauseSong(); }

void EditorSession::seek(int32_t ms) { engine_.SetSongPosition(ms); }

void EditorSession::rewindBy(int32_t deltaMs) {
    const int32_t at = state_.playPosition;
    if (at == 0 || deltaMs == 0) return;
    const int64_t target = int64_t(at) + deltaMs;
    engine_.SetSongPosition(int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
}

void EditorSession::setTempo(int percent) { engine_.SetTempo(percent); }

void EditorSession::setLevel(int percent) { engine_.SetLevel(percent); }

void EditorSession::switchPlus() {
    engine_.SwitchPlus();
    emit plusAudibleChanged(engine_.plusActive);
}

bool EditorSession::plusAudible() const { return engine_.plusActive; }

void EditorSession::playFromSelection() {
    const auto at = editor_->playFromSelected();
    if (!at || !engine_.hasSong()) return;
    engine_.SetSongPosition(int32_t(*at));
    if (engine_.IsSongPaused()) engine_.PlaySong();
}

bool EditorSession::lineLooping() const { return loopTimer_->isActive(); }

bool EditorSession::toggleLineLoop() {
    if (lineLooping()) {
        loopTimer_->stop();
        emit lineLoopChanged(false);
        return false;
    }
    const auto range = editor_->selectedLineRange();
    if (!range || !engine_.hasSong()) {
        emit lineLoopChanged(false);
        return false;
    }
    loopStart_ = range->first;
    loopEnd_ = range->second;
    engine_.SetSongPosition(int32_t(loopStart_));
    if (engine_.IsSongPaused()) engine_.PlaySong();
    loopTimer_->start();
    emit lineLoopChanged(true);
    return true;
}

// ---------------------------------------------------------------- timeline commands

void EditorSession::clearTimeline() {
    // The editor's command (the timeline popup's item): one recorded step that
    // also drops the block marks.
    editor_->menuClearLyricClick();
}

void EditorSession::clearEndTimes() {
    beginWhole(QStringLiteral("очистка времени окончания слогов"));
    state_.lyrics.clearEndTimes();
    endWhole();
}

void EditorSession::recalcEndTimes() {
    beginWhole(QStringLiteral("расчёт времени окончания слогов"));
    state_.lyrics.calcEndTimes(true);
    endWhole();
}

void EditorSession::stretchLyric(bool slower) {
    beginWhole(slower ? QStringLiteral("растяжение лирики") : QStringLiteral("сжатие лирики"));
    state_.lyrics.stretchLyricTempo(slower, state_.songLength);
    endWhole();
    emit repaintRequested();
}

int EditorSession::placeOnVocal(const VocalMarks& marks, const std::vector<float>& envelope, int stepMs) {
    LyricTimeline tl = state_.lyrics.isEmpty() ? autotime::syllablesOfText(pane_.lines()) : state_.lyrics;
    if (tl.isEmpty() || marks.starts().empty()) return -1;
    const autotime::Plan plan = autotime::apply(tl, marks, envelope, stepMs);
    replaceTimeline(tl, QStringLiteral("расстановка по вокалу"));
    return plan.sureCount();
}

void EditorSession::replaceTimeline(const LyricTimeline& timeline, const QString& label) {
    if (timeline.countLyric() > LyricTimeline::kMaxSyllables) {
        prompts_.showError(UserError::tooManySyllables().message());
        return;
    }
    beginWhole(label);
    state_.lyrics = timeline;
    state_.blockBegin = state_.blockEnd = -1;
    endWhole();
}

void EditorSession::loadTimeline(const LyricTimeline& timeline) {
    if (timeline.countLyric() > LyricTimeline::kMaxSyllables) {
        prompts_.showError(UserError::tooManySyllables().message());
        return;
    }
    const int before = state_.lyrics.countLyric();
    state_.lyrics = timeline;
    state_.blockBegin = state_.blockEnd = state_.dragIndex = -1;
    history_->clear();
    markSaved();
    emitWhole(before);
}

SessionResult EditorSession::exportLyrics(QString path, const QString& filter,
                                          const lyricformats::LyricWriteOptions& options) {
    SessionResult r;
    if (state_.lyrics.isEmpty()) {
        r = SessionResult::failure(QStringLiteral("Нет лирики для экспорта"));
    } else {
        const lyricformats::LyricFormat format = lyricexchange::exportFormatFor(path, filter);
        const auto meta = lyricexchange::songMetadata(state_.songFileName, minus_, state_.songLength);
        QString error;
        if (!lyricexchange::exportLyricFile(state_.lyrics, path, format, meta, options, &error))
            r = SessionResult::failure(error);
    }
    if (!r) prompts_.showError(r.message());
    return r;
}

SessionResult EditorSession::importLyrics(const QString& path) {
    if (!confirmLoseWork()) return SessionResult::success();
    QString error, warning;
    std::optional<LyricTimeline> read = lyricexchange::importLyricFile(path, &error, std::nullopt, nullptr, &warning);
    if (!read) {
        const SessionResult r = SessionResult::failure(error);
        prompts_.showError(r.message());
        return r;
    }
    replaceTimeline(*read, QStringLiteral("импорт лирики"));
    // The text pane shows the imported lines.
    rebuildTextPane(state_.lyrics, pane_);
    if (!warning.isEmpty()) prompts_.showError(warning);
    return SessionResult::success();
}

void EditorSession::setBlock(int32_t begin, int32_t end) {
    state_.blockBegin = begin;
    state_.blockEnd = end;
    emit repaintRequested();
}

void EditorSession::endDrag() { history_->closeGroup(); }

bool EditorSession::undo() {
    const int before = state_.lyrics.countLyric();
    if (!tapUndo_->undo()) return false;
    emitWhole(before);
    return true;
}

bool EditorSession::redo() {
    const int before = state_.lyrics.countLyric();
    if (!tapUndo_->redo()) return false;
    emitWhole(before);
    return true;
}

// ---------------------------------------------------------------- saved state and recovery

void EditorSession::discardRecovery() {
    // A file left by an earlier run stays until it has been offered.
    recovery_->timer->stop();
    recovery_->writer.waitForDone();
    if (recovery_->owns) QFile::remove(recoveryFilePath);
    recovery_->owns = false;
}

bool EditorSession::confirmLoseWork() {
    if (!modified()) {
        discardRecovery();
        return true;
    }
    // The question names the file "Да" writes: the song open now.
    const QString file = QFileInfo(state_.songFileName).fileName();
    const SessionPrompts::Answer a = prompts_.ask(
        QStringLiteral("Сохранить лирику в файл песни?") + (file.isEmpty() ? QString() : u'\n' + file), true);
    if (a == SessionPrompts::Answer::Cancel) return false;
    if (a == SessionPrompts::Answer::No) {
        discardRecovery();
        return true;
    }
    // Да: F5. When it fails the work stays open.
    if (!saveLyricsToSong() || modified()) return false;
    return true;
}

void EditorSession::writeRecoveryNow() {
    recovery_->owns = true;
    // The copy shares the texts; the text is built and written on the writer thread.
    recovery_->writer.start([path = recoveryFilePath, song = state_.songFileName, timeline = state_.lyrics,
                             when = QDateTime::currentDateTimeUtc()] {
        recovery::write(path, recovery::buildBytes(song, when, timeline));
    });
}

void EditorSession::waitForRecoveryWrites() { recovery_->writer.waitForDone(); }

void EditorSession::offerRecovery() {
    const QString path = recoveryFilePath;
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    recovery::Snapshot snap;
    if (!recovery::read(path, snap)) {
        QFile::remove(path);  // unreadable
        return;
    }
    // The content decides, never the files' times: a save cut off by a crash
    // still touches the song.
    const recovery::Offer offer = recovery::decideOffer(snap);
    if (offer.kind == recovery::Offer::Discard) {
        QFile::remove(path);  // the song's files hold this work already
        return;
    }
    if (prompts_.ask(offer.question, false) != SessionPrompts::Answer::Yes) {
        QFile::remove(path);
        return;
    }
    // The song first (its own lyrics load as saved), then the recovered
    // timeline as an undoable step that is not saved yet. A song that cannot
    // be opened keeps the file for the next start. A song that has moved: the
    // timeline and the text come back without it.
    const bool withSong = offer.kind == recovery::Offer::WithSong;
    if (withSong) {
        openSong(snap.songPath);
        if (state_.songFileName.isEmpty()) return;
    }
    replaceTimeline(snap.timeline, QStringLiteral("восстановление лирики"));
    if (!withSong && !state_.lyrics.isEmpty()) rebuildTextPane(state_.lyrics, pane_);
    recovery_->owns = true;
}
