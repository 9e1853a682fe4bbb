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
    connect(&session, &EditorSession::lineLoopChanged, actLoopLine, &QAction::setChecked);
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
        if (!w_.session().alignToVocal())
            statusLabel->setText(QStringLiteral("Нет начал слогов вокала: нужен плюс той же записи"));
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
    EditorSession* session = &w_.session();
    connect(actPlayFromSelected, &QAction::triggered, session, &EditorSession::playFromSelection);
    connect(actLoopLine, &QAction::triggered, this, [this, session] { actLoopLine->setChecked(session->toggleLineLoop()); });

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
    w_.session().setTapDelay(s.tapDelay);
    w_.session().setSnapToVocal(s.snapVocal != 0);
    if (actShowVocal->isChecked() != (s.showVocal != 0)) actShowVocal->setChecked(s.showVocal != 0);
    if (actSnapVocal->isChecked() != (s.snapVocal != 0)) actSnapVocal->setChecked(s.snapVocal != 0);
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
    w_.repaintTimeline();
}

bool VocalAids::looping() const { return w_.session().lineLooping(); }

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
