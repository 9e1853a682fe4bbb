/*
 * Builds the main window and the prompts that answer the session's questions. The constructor
 * creates the prompts, the playback engine, the text pane and the session in the header's member
 * order, and the session takes the other three. It then lays out the widgets, makes the menus, and
 * wires the audio, the songs, the settings, the recent songs, the output device, the video preview
 * and the vocal aids, each step relying on what came before. WindowPrompts uses message boxes
 * unless prompts are installed, in which case it passes everything to them. A 30 ms timer
 * refreshes the position, the time left and the timeline, and closing asks the session, saves the
 * settings and shuts the audio.
 */
#include "MainWindow.h"
#include "LyricExchangeActions.h"
#include "VocalAids.h"

#include "TextPaneWidget.h"
#include "TransportBar.h"
#include "TextCommands.h"
#include "MainMenus.h"
#include "TimingPane.h"
#include "UndoKeyRouter.h"
#include "tapsync.h"
#include "TimelineWidget.h"
#include "VideoPreviewLink.h"
#include "editorsession.h"
#include "playbackengine.h"
#include "layoutrules.h"
#include "timelineeditor.h"
#include "timelinepaint.h"
#include "songclock.h"
#include "colorref.h"
#include "timetext.h"
#include "windowcaption.h"
#include "appdata.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

// Registers the icons resource. Q_INIT_RESOURCE must be used outside any namespace, and the
// constructor calls this before the window icon is loaded from the resource.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

// Space and Enter are the tapping keys: a press meant for the song must not
// answer a question that appears meanwhile (one that may write a file). Such
// presses are dropped for a moment after the question appears.
class TapKeysIgnored final : public QObject {
public:
    // Key presses within 1.5 seconds of the filter's construction are swallowed, and later ones
    // pass.
    static constexpr int kMs = 1500;
    // The clock starts when the filter is made, just before the box is executed, so the 1.5
    // seconds count from the question's appearance.
    explicit TapKeysIgnored(QObject* parent) : QObject(parent) { shown_.start(); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        const auto t = e->type();
        // ShortcutOverride is caught as well, so a tapping key cannot trigger a shortcut during
        // that time either.
        if ((t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride) &&
            shown_.elapsed() < kMs) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            // Returning true consumes the event for every object of the application, because the
            // filter is installed on qApp rather than on the box.
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QElapsedTimer shown_;
};

}  // namespace

// The questions and errors of the session and of the window: message boxes and
// the open dialog, or the prompts installed in their place.
class MainWindow::WindowPrompts final : public SessionPrompts {
public:
    explicit WindowPrompts(MainWindow& w) : w_(w) {}
    // While this is set, every question, error and file choice goes to it. setPrompts replaces it,
    // and a null pointer brings the message boxes and the dialog back.
    std::unique_ptr<SessionPrompts> installed;

    Answer ask(const QString& text, bool withCancel) override {
        if (installed) return installed->ask(text, withCancel);
        const auto buttons =
            withCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::No;
        QMessageBox box(QMessageBox::Question, w_.windowTitle(), text, buttons, &w_);
        // No button is the default one, and none has the focus: Enter answers
        // nothing and Space presses no button; the tapping keys are dropped
        // for a moment as well (keys already on their way, a held key).
        const auto noDefault = [&box] {
            for (QAbstractButton* b : box.buttons()) {
                if (auto* p = qobject_cast<QPushButton*>(b)) {
                    p->setAutoDefault(false);
                    p->setDefault(false);
                }
            }
            box.setFocus(Qt::OtherFocusReason);
        };
        noDefault();
        QTimer::singleShot(0, &box, noDefault);  // the button box picks a default when shown
        // The filter is parented to the box, so it is deleted with the box when ask returns. It is
        // taken off qApp first, as soon as exec ends.
        auto* ignored = new TapKeysIgnored(&box);
        qApp->installEventFilter(ignored);
        box.exec();
        qApp->removeEventFilter(ignored);
        // A box closed without a button, by Escape or by the title bar, gives a null clicked
        // button and so NoButton. That counts as No when there is no Cancel, and as Cancel
        // otherwise.
        const auto b = box.standardButton(box.clickedButton());
        if (b == QMessageBox::Yes) return Answer::Yes;
        if (b == QMessageBox::No || !withCancel) return Answer::No;
        return Answer::Cancel;
    }
    void showError(const QString& text) override { showError(w_.windowTitle(), text); }
    // Installed prompts receive only the text, and the title is used for the message box alone.
    void showError(const QString& title, const QString& text) {
        if (installed)
            installed->showError(text);
        else
            QMessageBox::warning(&w_, title, text);
    }
    QString chooseFile(const QString& title, const QString& folder, const QStringList& filters) override {
        if (installed) return installed->chooseFile(title, folder, filters);
        // The filters are joined with ";;", the separator QFileDialog expects, so {"A (*.mp3)", "B
        // (*.wav)"} becomes "A (*.mp3);;B (*.wav)".
        return QFileDialog::getOpenFileName(&w_, title, folder, filters.join(QStringLiteral(";;")));
    }

private:
    MainWindow& w_;
};

MainWindowOptions MainWindow::defaultOptions() {
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

// Members are initialised in their declaration order: prompts_ first, then engine_ and pane_, all
// before session_, which takes references to these three.
MainWindow::MainWindow(const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent),
      prompts_(std::make_unique<WindowPrompts>(*this)),
      engine_(new PlaybackEngine(this)),
      pane_(new TextPaneWidget),
      session_(new EditorSession(*engine_, *pane_, *prompts_, this)),
      options_(options) {
    initIconResources();
    setWindowTitle(kProgramCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setAcceptDrops(true);
    setMinimumSize(layoutrules::kMinWidth, layoutrules::kMinHeight);

    // The widgets come first because MainMenus needs the timing pane, and TextCommands in turn
    // needs the menus.
    buildComponents();
    menus_ = new MainMenus(*this, *session_, settings_, *timingPane_);
    connect(&menus_->item("actSettings"), &QAction::triggered, this, &MainWindow::setupShowMenuClick);
    // This connection exists before preview_ is created near the end of the constructor, which is
    // why lyricChanged checks preview_ for null.
    connect(session_, &EditorSession::timelineChanged, this, [this] { lyricChanged(); });
    new UndoKeyRouter(*session_, *pane_, timingPane_->surface(), this);  // Ctrl+Z and Ctrl+Y of the text pane
    textCommands_ =
        new TextCommands(*pane_, settings_, *menus_, appdata::folder(exeDir(), QStringLiteral("dictionaries")), this);

    // Window height: the monitor's height less 100 pixels; the timeline starts as high.
    QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024×768 area is assumed.
    const QRect avail = scr ? scr->availableGeometry() : QRect(0, 0, 1024, 768);
    // On a 1920×1080 monitor whose taskbar leaves 1040 pixels, h is 980 and the window becomes
    // 603×980. The height is kept at least kMinHeight and at most the available height.
    const int h = std::max(layoutrules::kMinHeight, (scr ? scr->geometry().height() : 768) - 100);
    resize(603, std::min(h, avail.height()));
    move(avail.center() - rect().center());
    // The zoom starts at 100 percent. The settings loaded just below may replace it, and
    // openSaveSetup passes the loaded value to the session again.
    settings_.percentLyric = 100;
    session_->setZoomPercent(settings_.percentLyric);
    session_->setTimelineHeight(height());
    timingPane_->surface().setTimelineHeight(height());

    wireAudio();
    wireSongs();
    new LyricExchangeActions(this, *menus_);  // Файл → Экспорт/Импорт лирики…, drops of lyric files
    // The location must be fixed before the first read, and that read needs menus_ for the
    // "menuSaveFont" check.
    settingsLocation_ = settingsLocation(options_.exeDir, options_.userConfigDir);
    openSaveSetup(true);
    // The recent songs and the output device are wired only after the settings are read, because
    // they take the stored song list and the stored device.
    wireRecentSongs();
    wireOutputDevice();
    preview_ = new VideoPreviewLink(*session_, *engine_, settings_, *menus_, this);
    vocalAids = new VocalAids(*this, *menus_, *timingPane_);  // vocal lane, snapping, calibration, keyboard editing
    timingPane_->applyPanelColour();
    // A first layout pass, now that every part exists.
    FormResize();
}

MainWindow::~MainWindow() {
    // The vocal aids reach into the session's controllers and own the
    // calibration dialog's engine: they go before the session and the dialog.
    delete vocalAids;
    vocalAids = nullptr;
}

QString MainWindow::settingsWritePath() const { return settingsLocation_.writePath; }

void MainWindow::setPrompts(std::unique_ptr<SessionPrompts> prompts) { prompts_->installed = std::move(prompts); }

SessionPrompts* MainWindow::installedPrompts() const { return prompts_->installed.get(); }

void MainWindow::showError(const QString& text) { prompts_->showError(windowTitle(), text); }

void MainWindow::buildComponents() {
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    pane_->setObjectName(QStringLiteral("m"));
    QFont paneFont(QStringLiteral("Tahoma"), 12);
    pane_->setFont(paneFont);
    // White text needs a dark ground to be readable.
    pane_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: #ffffff; background: #1f2630; "
                       "selection-background-color: #3d6fb6; }"));

    // The timing pane takes the pane's ground as the one to come back to after tapping.
    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // The timing pane builds its own scroll box and button bar, and the bar goes above the
    // splitter, across the whole width.
    timingPane_ = new TimingPane(*session_, *pane_, settings_, central, Splitter1);
    outer->addWidget(&timingPane_->buttonBar());
    connect(timingPane_, &TimingPane::layoutNeeded, this, &MainWindow::FormResize);

    Splitter1->setChildrenCollapsible(false);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->setSpacing(0);
    // The pane was created without a parent in the initializer list. Here it moves into the
    // right-hand panel, stretching above the transport bar.
    pane_->setParent(Panel2);
    p2->addWidget(pane_, 1);

    transportBar_ = new TransportBar(*session_, &timingPane_->scrollBox(), Panel2);
    p2->addWidget(transportBar_);

    Splitter1->addWidget(&timingPane_->scrollBox());
    Splitter1->addWidget(Panel2);
    // Only the text side grows when the window widens, and the timeline keeps its width. The
    // starting sizes 209 + 394 add up to the window's starting width of 603.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({209, 394});
    outer->addWidget(Splitter1, 1);
    setCentralWidget(central);

    statusPanel0 = new QLabel(this);
    statusPanel0->setObjectName(QStringLiteral("statusPanel0"));
    // 400 is only a starting width, since FormResize sets it from the status bar's width each
    // time.
    statusPanel0->setFixedWidth(400);
    statusPanel1 = new QLabel(this);
    statusPanel1->setObjectName(QStringLiteral("statusPanel1"));
    statusPanel1->setFixedWidth(60);
    statusPanel1->setAlignment(Qt::AlignCenter);
    statusBar()->addWidget(statusPanel0);
    statusBar()->addPermanentWidget(statusPanel1);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // About 33 refreshes a second. The timer starts when a song is opened and stops when the
    // window closes.
    Timer->setInterval(30);
    Timer->setTimerType(Qt::PreciseTimer);
    connect(Timer, &QTimer::timeout, this, &MainWindow::TimerTimer);

    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { splitterMoved(); });
}

bool MainWindow::openSaveSetup(bool optOpen) {
    if (optOpen) {
        // After loading, the session's zoom and the "menuSaveFont" check are brought in line with
        // the values read.
        settings_.load(settingsLocation_.readPath);
        session_->setZoomPercent(settings_.percentLyric);
        menus_->item("menuSaveFont").setChecked(settings_.SaveFont);
        return true;
    }
    QString error;
    // On failure, the message joins the write path and the error text with carriage returns.
    if (!settings_.save(settingsLocation_.writePath, &error)) {
        prompts_->showError(QStringLiteral("Настройки"), QStringLiteral("Не удалось сохранить настройки в файл\r") +
                                                             settingsLocation_.writePath + QStringLiteral("\r") +
                                                             error);
        return false;
    }
    return true;
}

void MainWindow::TimerTimer() {
    session_->updatePlayPosition();
    transportBar_->showPosition(session_->state().playPosition);
    // The time left is the song length minus the heard position, shown as text in the right status
    // panel.
    statusPanel1->setText(timeToText(int64_t(session_->state().songLength) - session_->state().playPosition));
    timingPane_->repaintTimeline();
}

void MainWindow::lyricChanged() {
    if (preview_) preview_->sendLyric();
}

void MainWindow::FormResize() {
    timingPane_->fitToWidth();
    // The left panel takes what the right one and a 20-pixel margin leave: a 603-pixel status bar
    // gives 603 − 60 − 20 = 523, and the width never goes below 0.
    statusPanel0->setFixedWidth(std::max(0, statusBar()->width() - statusPanel1->width() - 20));
}

void MainWindow::splitterMoved() {
    // When layoutrules rejects the move for the width recorded last time, the left side is set to
    // 201 and the rest goes to the text side, so a total of 600 becomes 201 and 399.
    if (!layoutrules::splitterMoveAccepted(lastPanelWidth_)) {
        const QList<int> sizes = Splitter1->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        Splitter1->setSizes({201, std::max(0, total - 201)});
    }
    // The width is recorded after any correction, for the next check.
    lastPanelWidth_ = timingPane_->scrollBox().width();
    FormResize();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // If the author declines to lose unsaved work, the window stays open and none of the shutdown
    // steps run.
    if (!session_->confirmLoseWork()) return event->ignore();
    openSaveSetup(false);  // a failure is reported; the program still ends
    closeAudio();
    Timer->stop();
    preview_->stop();
    event->accept();
}
