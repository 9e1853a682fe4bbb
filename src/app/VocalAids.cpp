#include "VocalAids.h"

#include "MainWindow.h"
#include "MainMenus.h"
#include "TimingPane.h"
#include "TapCalibrationDialog.h"
#include "TimelineWidget.h"
#include "colorref.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "tapsync.h"
#include "timelineeditor.h"
#include "vocalsnap.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>

VocalAids::VocalAids(MainWindow& window, MainMenus& menus, TimingPane& timing)
    : QObject(&window), w_(window), menus_(menus), timing_(timing) {
    setObjectName(QStringLiteral("vocalAids"));
    statusLabel = new QLabel(&w_);
    statusLabel->setObjectName(QStringLiteral("vocalStatus"));
    statusProgress = new QProgressBar(&w_);
    statusProgress->setObjectName(QStringLiteral("vocalProgress"));
    statusProgress->setRange(0, 100);
    statusProgress->setMaximumWidth(120);
    statusProgress->setFormat(QStringLiteral("вокал %p%"));
    statusProgress->hide();
    w_.statusBar()->addPermanentWidget(statusLabel);
    w_.statusBar()->addPermanentWidget(statusProgress);
    wireMenus();

    EditorSession& session = w_.session();
    connect(&session, &EditorSession::songOpened, this, [this] { mismatchSaid_ = false; });  // say it again
    connect(&session, &EditorSession::vocalAnalysisStarted, this, [this] {
        statusProgress->setValue(0);
        statusProgress->show();
        statusLabel->setText(QStringLiteral("Анализ вокала…"));
    });
    connect(&session, &EditorSession::vocalProgress, this, [this](int percent) {
        statusProgress->setValue(percent);
        statusProgress->show();
    });
    connect(&session, &EditorSession::vocalAnalysisFinished, this, &VocalAids::analysisFinished);
    connect(&session, &EditorSession::vocalAnalysisFailed, this, [this](const QString& message) {
        statusProgress->hide();
        statusLabel->setText(QStringLiteral("Анализ вокала не удался: ") + message);
    });
    connect(&session, &EditorSession::vocalAnalysisCleared, this, [this] {
        statusProgress->hide();
        statusLabel->clear();
    });
    timing_.surface().laneProvider = [this] { return lane(); };
    syncSettings();
    session.setVocalAnalysisEnabled(true);
}

const vocal::VocalTrack& VocalAids::track() const { return w_.session().vocalTrack(); }

VocalAids::~VocalAids() {
    // An open calibration dialog plays on this object's click engine: it goes first.
    delete calibration_.data();
    timing_.surface().laneProvider = nullptr;
}

void VocalAids::wireMenus() {
    // The items are the menus'; the keyboard editing items call the session itself.
    actShowVocal_ = &menus_.item("actShowVocal");
    actSnapVocal_ = &menus_.item("actSnapVocal");
    connect(actShowVocal_, &QAction::toggled, this, [this](bool on) {
        w_.settings().showVocal = on ? 1 : 0;
        timing_.repaintTimeline();
    });
    connect(actSnapVocal_, &QAction::toggled, this, [this](bool on) {
        w_.settings().snapVocal = on ? 1 : 0;
        syncSettings();
    });
    connect(&menus_.item("actAlignVocal"), &QAction::triggered, this, [this] {
        if (!w_.session().alignToVocal())
            statusLabel->setText(QStringLiteral("Нет начал слогов вокала: нужен плюс той же записи"));
    });
    connect(&menus_.item("actPlaceVocal"), &QAction::triggered, this, [this] {
        const vocal::VocalTrack& t = track();
        const int sure = w_.session().placeOnVocal(t.marks, t.envelope, t.stepMs);
        statusLabel->setText(sure < 0 ? QStringLiteral("Нечего расставить: нужны слоги и плюс той же записи")
                                      : QStringLiteral("Расставлено по вокалу; уверенно: %1 из %2 слогов")
                                            .arg(sure)
                                            .arg(w_.session().state().lyrics.countLyric()));
    });
    connect(&menus_.item("actCalibrate"), &QAction::triggered, this, [this] { openCalibration(); });
}

void VocalAids::syncSettings() {
    const Settings& s = w_.settings();
    w_.session().setTapDelay(s.tapDelay);
    w_.session().setSnapToVocal(s.snapVocal != 0);
    if (actShowVocal_->isChecked() != (s.showVocal != 0)) actShowVocal_->setChecked(s.showVocal != 0);
    if (actSnapVocal_->isChecked() != (s.snapVocal != 0)) actSnapVocal_->setChecked(s.snapVocal != 0);
}

const VocalLane* VocalAids::lane() {
    const vocal::VocalTrack& t = track();
    if (!w_.settings().showVocal || t.envelope.empty() || t.envelopePeak <= 0) return nullptr;
    lane_.envelope = &t.envelope;
    lane_.stepMs = t.stepMs;
    lane_.peak = t.envelopePeak;
    lane_.onsets = t.onsets.empty() ? nullptr : &t.onsets;
    lane_.marks = t.marks.empty() ? nullptr : &t.marks;
    lane_.colour = colorRefToArgb(w_.settings().colorVocal);
    return &lane_;
}

void VocalAids::analysisFinished() {
    statusProgress->hide();
    const vocal::VocalTrack& t = track();
    if (t.mismatch) {
        if (!mismatchSaid_)
            statusLabel->setText(t.source == vocal::VocalTrack::Source::Plus
                                     ? QStringLiteral("Плюс не совпадает с минусом: показана огибающая плюса")
                                     : QStringLiteral("Плюс не читается: показана огибающая минуса"));
        else
            statusLabel->clear();
        mismatchSaid_ = true;
    } else if (t.source == vocal::VocalTrack::Source::Residual) {
        statusLabel->setText(QStringLiteral("Вокал: %1 начал слогов").arg(t.onsets.size()));
    } else {
        statusLabel->clear();
    }
    timing_.repaintTimeline();
}

TapCalibrationDialog* VocalAids::openCalibration() {
    if (calibration_) {
        calibration_->raise();
        return calibration_;
    }
    clickEngine_ = std::make_unique<PlaybackEngine>();
    clickEngine_->normalizeSetting = [] { return false; };
    clickEngine_->PlayerInit(true);
    auto* dlg = new TapCalibrationDialog(*clickEngine_, w_.settings().tapDelay, &w_);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    calibration_ = dlg;
    dlg->startClicks = [this] {
        if (!w_.engine().IsSongPaused()) w_.engine().PauseSong();  // only the clicks are heard
        if (!clickEngine_->LoadSong(TapCalibrationDialog::clickTrackWav(), AudioKind::Sndfile)) return false;
        clickEngine_->PlaySong();
        return true;
    };
    dlg->stopClicks = [this] {
        if (clickEngine_) clickEngine_->FreeSong();
    };
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        w_.settings().tapDelay = dlg->delay();
        syncSettings();
    });
    connect(dlg, &QObject::destroyed, this, [this] {
        if (clickEngine_) clickEngine_->PlayerInit(false);
        clickEngine_.reset();
    });
    dlg->show();
    dlg->raise();
    return dlg;
}
