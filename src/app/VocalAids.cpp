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
#include <QMenuBar>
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
    buildMenus();

    loopTimer_ = new QTimer(this);
    loopTimer_->setInterval(20);
    connect(loopTimer_, &QTimer::timeout, this, [this] {
        const int64_t pos = w_.engine().GetSongPosition();
        if (pos >= loopEnd_ || pos < loopStart_ - 250) w_.engine().SetSongPosition(int32_t(loopStart_));
    });

    connect(&analyzer, &VocalAnalyzer::progress, this, [this](int percent) {
        statusProgress->setValue(percent);
        statusProgress->show();
    });
    connect(&analyzer, &VocalAnalyzer::finished, this, &VocalAids::analysisFinished);
    connect(&analyzer, &VocalAnalyzer::failed, this, [this](const QString& message) {
        statusProgress->hide();
        statusLabel->setText(QStringLiteral("Анализ вокала не удался: ") + message);
    });
    // Coalesced: loading a song reports several changes at once.
    auto later = [this] { QTimer::singleShot(0, this, &VocalAids::restartAnalysis); };
    connect(&w_.engine(), &PlaybackEngine::songLoadedChanged, this, later);
    connect(&w_.engine(), &PlaybackEngine::plusAvailableChanged, this, later);
    timing_.surface().laneProvider = [this] { return lane(); };
    syncSettings();
}

VocalAids::~VocalAids() {
    // An open calibration dialog plays on this object's click engine: it goes first.
    delete calibration_.data();
    timing_.surface().laneProvider = nullptr;
    w_.session().tapSync().snapOnsets = nullptr;
    w_.session().timelineEditor().snapOnsets = nullptr;
}

void VocalAids::buildMenus() {
    QMenu* lyric = &menus_.lyricMenu();
    lyric->addSeparator();
    auto add = [&](const QString& caption, const QKeySequence& key = {}) {
        QAction* a = lyric->addAction(caption);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    actShowVocal = add(QStringLiteral("Дорожка вокала"));
    actShowVocal->setCheckable(true);
    actSnapVocal = add(QStringLiteral("Привязка к вокалу"));
    actSnapVocal->setCheckable(true);
    actAlignVocal = add(QStringLiteral("Выровнять по вокалу"));
    actPlaceVocal = add(QStringLiteral("Расставить по вокалу"));
    actPlaceVocal->setObjectName(QStringLiteral("actPlaceVocal"));
    lyric->addSeparator();
    actSelectPrev = add(QStringLiteral("Предыдущий слог"), QKeySequence(Qt::Key_Up));
    actSelectNext = add(QStringLiteral("Следующий слог"), QKeySequence(Qt::Key_Down));
    actNudgeEarlier = add(QStringLiteral("Слог раньше на 10 мс"), QKeySequence(Qt::ALT | Qt::Key_Up));
    actNudgeLater = add(QStringLiteral("Слог позже на 10 мс"), QKeySequence(Qt::ALT | Qt::Key_Down));
    actNudgeEarlier1 = add(QStringLiteral("Слог раньше на 1 мс"), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Up));
    actNudgeLater1 = add(QStringLiteral("Слог позже на 1 мс"), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Down));
    actPlayFromSelected = add(QStringLiteral("Играть с выбранного слога"), QKeySequence(Qt::CTRL | Qt::Key_Space));
    actLoopLine = add(QStringLiteral("Повторять строку"), QKeySequence(Qt::CTRL | Qt::Key_L));
    actLoopLine->setCheckable(true);
    // The plain arrows belong to the text pane while it has the focus: they
    // select syllables on the timeline only. The nudges, Ctrl+Space and
    // Ctrl+L are the window's, whatever has the focus.
    for (QAction* a : {actSelectPrev, actSelectNext}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        timing_.scrollBox().addAction(a);
    }

    connect(actShowVocal, &QAction::toggled, this, [this](bool on) {
        w_.settings().showVocal = on ? 1 : 0;
        w_.repaintTimeline();
    });
    connect(actSnapVocal, &QAction::toggled, this, [this](bool on) {
        w_.settings().snapVocal = on ? 1 : 0;
        syncSettings();
    });
    connect(actAlignVocal, &QAction::triggered, this, [this] {
        if (track().onsets.empty()) {
            statusLabel->setText(QStringLiteral("Нет начал слогов вокала: нужен плюс той же записи"));
            return;
        }
        w_.session().timelineEditor().alignToVocalMenuClick(track().marks, vocalsnap::kDefaultWindowMs);
    });
    connect(actPlaceVocal, &QAction::triggered, this, [this] {
        const vocal::VocalTrack& t = track();
        const int sure = w_.session().placeOnVocal(t.marks, t.envelope, t.stepMs);
        statusLabel->setText(sure < 0 ? QStringLiteral("Нечего расставить: нужны слоги и плюс той же записи")
                                      : QStringLiteral("Расставлено по вокалу; уверенно: %1 из %2 слогов")
                                            .arg(sure)
                                            .arg(w_.session().state().lyrics.countLyric()));
    });
    TimelineEditor* ed = &w_.session().timelineEditor();
    connect(actSelectPrev, &QAction::triggered, this, [ed] { ed->selectPrevious(); });
    connect(actSelectNext, &QAction::triggered, this, [ed] { ed->selectNext(); });
    connect(actNudgeEarlier, &QAction::triggered, this, [ed] { ed->nudgeSelected(-10); });
    connect(actNudgeLater, &QAction::triggered, this, [ed] { ed->nudgeSelected(10); });
    connect(actNudgeEarlier1, &QAction::triggered, this, [ed] { ed->nudgeSelected(-1); });
    connect(actNudgeLater1, &QAction::triggered, this, [ed] { ed->nudgeSelected(1); });
    connect(actPlayFromSelected, &QAction::triggered, this, &VocalAids::playFromSelected);
    connect(actLoopLine, &QAction::triggered, this, &VocalAids::toggleLoop);

    // "Настройки" becomes a menu: the dialog and the calibration. When the
    // output device choice has made it a menu already, the calibration joins it.
    QMenuBar* bar = w_.menuBar();
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(&menus_.settingsItem())) menuSetup = a->menu();
    if (!menuSetup) {
        menuSetup = new QMenu(QStringLiteral("Настройки"), bar);
        bar->insertMenu(&menus_.settingsItem(), menuSetup);
        bar->removeAction(&menus_.settingsItem());
        menus_.settingsItem().setText(QStringLiteral("Настройки…"));
        menuSetup->addAction(&menus_.settingsItem());
    }
    menuSetup->setObjectName(QStringLiteral("menuSetup"));
    actCalibrate = menuSetup->addAction(QStringLiteral("Калибровка задержки…"));
    connect(actCalibrate, &QAction::triggered, this, [this] { openCalibration(); });
}

void VocalAids::syncSettings() {
    const Settings& s = w_.settings();
    const bool snap = s.snapVocal && !track().onsets.empty();
    TapSync& sync = w_.session().tapSync();
    sync.tapDelayMs = s.tapDelay;
    sync.snapOnsets = snap ? &track().marks : nullptr;
    sync.snapWindowMs = vocalsnap::kDefaultWindowMs;
    w_.session().timelineEditor().snapOnsets = snap ? &track().marks : nullptr;
    if (actShowVocal->isChecked() != (s.showVocal != 0)) actShowVocal->setChecked(s.showVocal != 0);
    if (actSnapVocal->isChecked() != (s.snapVocal != 0)) actSnapVocal->setChecked(s.snapVocal != 0);
}

const VocalLane* VocalAids::lane() {
    syncSettings();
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

void VocalAids::restartAnalysis() {
    // The open song's bytes as the session holds them.
    const QByteArray& minus = w_.session().minusBytes();
    const QByteArray& plus = w_.session().plusBytes();
    if (minus.isEmpty()) {
        analyzer.clear();
        analysedMinus_.clear();
        analysedPlus_.clear();
        statusProgress->hide();
        statusLabel->clear();
        if (looping()) toggleLoop();
        w_.repaintTimeline();
        return;
    }
    const bool sameMinus = minus.isSharedWith(analysedMinus_);
    const bool samePlus = plus.isEmpty() ? analysedPlus_.isEmpty() : plus.isSharedWith(analysedPlus_);
    if (sameMinus && samePlus) return;
    if (!sameMinus) {
        mismatchSaid_ = false;  // a new song: say it again
        if (looping()) toggleLoop();
    }
    analysedMinus_ = minus;
    analysedPlus_ = plus;
    statusProgress->setValue(0);
    statusProgress->show();
    statusLabel->setText(QStringLiteral("Анализ вокала…"));
    analyzer.start(analysedMinus_, analysedPlus_);
    w_.repaintTimeline();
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
    syncSettings();
    w_.repaintTimeline();
}

bool VocalAids::looping() const { return loopTimer_->isActive(); }

void VocalAids::toggleLoop() {
    if (looping()) {
        loopTimer_->stop();
        actLoopLine->setChecked(false);
        return;
    }
    const auto range = w_.session().timelineEditor().selectedLineRange();
    PlaybackEngine* e = &w_.engine();
    if (!range || !e || !e->hasSong()) {
        actLoopLine->setChecked(false);
        return;
    }
    loopStart_ = range->first;
    loopEnd_ = range->second;
    e->SetSongPosition(int32_t(loopStart_));
    if (e->IsSongPaused()) e->PlaySong();
    loopTimer_->start();
    actLoopLine->setChecked(true);
}

void VocalAids::playFromSelected() {
    const auto at = w_.session().timelineEditor().playFromSelected();
    PlaybackEngine* e = &w_.engine();
    if (!at || !e || !e->hasSong()) return;
    e->SetSongPosition(int32_t(*at));
    if (e->IsSongPaused()) e->PlaySong();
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
