/*
 * Wires the lyric export and import menu items, and local files dropped on the window, to the
 * editor session's exportLyrics and importLyrics. Export asks for a path and filter through the
 * replaceable chooseSaveFile. For UltraStar with a plus loaded, it first computes sung pitches on
 * a worker thread. Meanwhile a window-modal progress dialog and a local event loop keep the window
 * responsive. Import, by menu or by drop, always ends in importFile.
 */
#include "LyricExchangeActions.h"

#include "MainWindow.h"
#include "MainMenus.h"
#include "TextPaneWidget.h"
#include "lyricexchange.h"
#include "editorsession.h"
#include "lyricexchangeflow.h"

#include <QAction>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QEventLoop>
#include <QStatusBar>
#include <QProgressDialog>

#include "syllablepitch.h"

#include <algorithm>
#include <atomic>
#include <thread>

LyricExchangeActions::LyricExchangeActions(MainWindow* window, const MainMenus& menus) : QObject(window), w_(window) {
    connect(&menus.item("actExportLyric"), &QAction::triggered, this, &LyricExchangeActions::exportMenuClick);
    connect(&menus.item("actImportLyric"), &QAction::triggered, this, &LyricExchangeActions::importMenuClick);
    // The default dialog starts in the song's folder, or with no start folder while the song has
    // no file name.
    chooseSaveFile = [this](const QStringList& filters, QString& selected) {
        const QString folder = QFileInfo(w_->session().state().songFileName).absolutePath();
        return QFileDialog::getSaveFileName(w_, QStringLiteral("Экспорт лирики"),
                                            w_->session().state().songFileName.isEmpty() ? QString() : folder,
                                            filters.join(QStringLiteral(";;")), &selected);
    };
    chooseOpenFile = [this](const QStringList& filters) {
        return QFileDialog::getOpenFileName(w_, QStringLiteral("Импорт лирики"), QString(),
                                            filters.join(QStringLiteral(";;")));
    };
    w_->installEventFilter(this);
}

void LyricExchangeActions::exportMenuClick() {
    if (w_->session().state().lyrics.isEmpty()) {
        w_->showError(QStringLiteral("Нет лирики для экспорта"));
        return;
    }
    QString filter = lyricexchange::exportFilters().value(1);  // Enhanced LRC keeps the syllable times
    const QString path = chooseSaveFile(lyricexchange::exportFilters(), filter);
    if (path.isEmpty()) return;
    lyricformats::LyricWriteOptions options;
    options.style = lyricexchange::assStyleOf(w_->settings());  // ASS takes the preview's look
    // A negative lead is clamped to 0 before the unsigned cast; without this, -20 would wrap to a
    // huge value.
    options.leadMs = uint32_t(std::max(w_->settings().VideoLeadMs, 0));
    options.audioFileName = QFileInfo(w_->session().state().songFileName).fileName();
    QString typed = path;
    const bool ultraStar = lyricexchange::exportFormatFor(typed, filter) == lyricformats::LyricFormat::UltraStar;
    // Pitches are computed only for UltraStar with a plus; otherwise options.pitches stays empty.
    if (ultraStar && !w_->session().plusBytes().isEmpty()) {
        bool cancelled = false;
        options.pitches = sungPitchesWithProgress(&cancelled);
        // Cancelling the pitch dialog abandons the whole export; nothing is written.
        if (cancelled) return;
    }
    // The session shows what went wrong.
    if (!w_->session().exportLyrics(path, filter, options)) return;
    // Which notes carry the singer's pitch and which are freestyle.
    if (ultraStar)
        w_->statusBar()->showMessage(
            lyricexchange::ultraStarPitchNote(options.pitches,
                                              int(lyricexchange::syllableSpans(w_->session().state().lyrics).size())),
            30000);
}

// The worker writes pitches, ok and error through references to this frame's locals. The join
// below, before returning, keeps them alive for it.
std::vector<std::optional<int>> LyricExchangeActions::sungPitchesWithProgress(bool* cancelled) {
    std::vector<vocal::PitchSpan> spans;
    for (const auto& [b, e] : lyricexchange::syllableSpans(w_->session().state().lyrics)) spans.push_back({b, e});
    // A range of 0 to 0 shows a busy indicator instead of a percentage.
    QProgressDialog progress(QStringLiteral("Высота нот по голосу из плюса…"), QStringLiteral("Отмена"), 0, 0, w_);
    progress.setObjectName(QStringLiteral("PitchProgress"));
    progress.setWindowTitle(QStringLiteral("Экспорт лирики"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Both are off so the dialog stays until closed below.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    std::atomic<bool> cancel{false}, finished{false};
    std::vector<std::optional<int>> pitches;
    QString error;
    bool ok = false;
    // The worker gets its own copies of the bytes and never touches the session.
    const QByteArray minus = w_->session().minusBytes(), plus = w_->session().plusBytes();
    std::thread worker([&] {
        ok = vocal::sungPitches(minus, plus, spans, pitches, &error, &cancel);
        finished = true;
    });
    // Cancel only raises the flag; the loop still waits until the worker sees it and sets
    // finished.
    connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel = true; });
    // The window's own event loop keeps running while the plus is analysed.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    // The loop polls the flag every 100 ms instead of receiving a signal from the worker thread.
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished) loop.quit();
    });
    tick.start();
    loop.exec();
    worker.join();
    // Disconnecting first keeps close, which can emit canceled, from marking a finished run as
    // cancelled.
    progress.disconnect();
    progress.close();
    *cancelled = cancel.load();
    // A cancelled run fails silently; any other failure shows its message. Either way the export
    // goes on without pitches.
    if (!ok) {
        if (!*cancelled) w_->showError(error);
        pitches.clear();  // the notes go out as freestyle
    }
    return pitches;
}

void LyricExchangeActions::importMenuClick() {
    const QString path = chooseOpenFile(lyricexchange::importFilters());
    if (!path.isEmpty()) importFile(path);
}

void LyricExchangeActions::importFile(const QString& path) {
    // The session asks about unsaved work, reports a file it cannot read and
    // tells the views (timeline, preview) what changed.
    w_->session().importLyrics(path);
}

bool LyricExchangeActions::eventFilter(QObject* watched, QEvent* event) {
    // Only drops on the window itself are handled; returning false passes every other event on.
    if (watched != w_ || event->type() != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QList<QUrl> urls = drop->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return false;
    const QString path = urls.first().toLocalFile();
    // Non-lyric files are not accepted here, so the window's other handlers can still take them.
    if (!lyricexchange::isImportableLyricFile(path)) return false;
    drop->acceptProposedAction();
    // Load after the drop has finished, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, path] { importFile(path); });
    return true;
}
