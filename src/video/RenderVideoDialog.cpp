#include "RenderVideoDialog.h"

#include "cdgwriter.h"
#include "lyricexchange.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const QString kCaption = QStringLiteral("Сохранить видео");

QString minutesSeconds(double seconds) {
    const int s = int(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

RenderVideoDialog::RenderVideoDialog(const RenderSource& src, QWidget* parent) : QDialog(parent), source(src) {
    setWindowTitle(kCaption);
    setObjectName(QStringLiteral("RenderVideoDialog"));
    auto* form = new QFormLayout;
    sizeBox = new QComboBox(this);
    sizeBox->addItem(QStringLiteral("1280 × 720"), QSize(1280, 720));
    sizeBox->addItem(QStringLiteral("1920 × 1080"), QSize(1920, 1080));
    fpsBox = new QComboBox(this);
    fpsBox->addItem(QStringLiteral("25"), 25);
    fpsBox->addItem(QStringLiteral("30"), 30);
    fpsBox->setCurrentIndex(1);
    audioBox = new QComboBox(this);
    audioBox->addItem(QStringLiteral("минус"), int(SoundtrackChoice::Minus));
    audioBox->addItem(QStringLiteral("плюс"), int(SoundtrackChoice::Plus));
    audioBox->addItem(QStringLiteral("минус и плюс вместе"), int(SoundtrackChoice::Mix));
    if (source.plus.isEmpty()) {
        // Without a plus only the minus can be heard.
        auto* model = qobject_cast<QStandardItemModel*>(audioBox->model());
        for (int row : {1, 2})
            if (model) model->item(row)->setEnabled(false);
    }
    form->addRow(QStringLiteral("Размер кадра:"), sizeBox);
    form->addRow(QStringLiteral("Кадров в секунду:"), fpsBox);
    form->addRow(QStringLiteral("Звук:"), audioBox);
    leadBox = new QSpinBox(this);
    leadBox->setObjectName(QStringLiteral("leadBox"));
    leadBox->setRange(0, 2000);
    leadBox->setSingleStep(10);
    leadBox->setValue(source.video.lead);
    leadBox->setToolTip(QStringLiteral("0 — подсветка точно со звуком"));
    form->addRow(QStringLiteral("Опережение подсветки, мс:"), leadBox);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Сохранить…"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

RenderJob RenderVideoDialog::job() const {
    RenderJob j;
    j.lyric = source.lyric;
    j.video = source.video;
    j.minus = source.minus;
    j.plus = source.plus;
    const QSize size = sizeBox->currentData().toSize();
    j.width = size.width();
    j.height = size.height();
    j.fps = fpsBox->currentData().toInt();
    j.audio = SoundtrackChoice(audioBox->currentData().toInt());
    j.video.lead = leadBox->value();
    return j;
}

bool RenderVideoDialog::renderWithProgress(QWidget* parent, const RenderJob& job, const QString& path,
                                           QString* error) {
    QProgressDialog progress(QStringLiteral("Подготовка…"), QStringLiteral("Отмена"), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("RenderProgress"));
    progress.setWindowTitle(kCaption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(360);
    progress.setValue(0);

    KaraokeRenderer renderer;
    std::atomic<bool> finished{false};
    bool ok = false;
    std::thread worker([&] {
        ok = renderer.render(job, path);
        finished = true;
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        renderer.cancel();
        progress.setLabelText(QStringLiteral("Отмена…"));
    });

    // The window's own event loop keeps running; this timer only follows the render.
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
            return;
        }
        if (renderer.wasCancelled()) return;
        const int64_t done = renderer.framesDone(), total = renderer.framesTotal();
        if (total <= 0) return;
        progress.setValue(int(done * 1000 / total));
        if (done > 0) {
            const double elapsed = double(clock.elapsed()) / 1000.0;
            progress.setLabelText(QStringLiteral("Кадр %1 из %2, осталось %3")
                                      .arg(done)
                                      .arg(total)
                                      .arg(minutesSeconds(elapsed * double(total - done) / double(done))));
        }
    });
    tick.start();
    loop.exec();
    worker.join();
    if (error) *error = ok || renderer.wasCancelled() ? QString() : renderer.errorString();
    // Closing the progress dialog reports a cancel; the render is over by now.
    progress.disconnect();
    progress.close();
    return ok;
}

void RenderVideoDialog::saveVideo(QWidget* parent, const RenderSource& source) {
    if (source.minus.isEmpty() || source.lyric.empty()) {
        QMessageBox::information(parent, kCaption, QStringLiteral("Откройте песню с лирикой, чтобы сохранить видео."));
        return;
    }
    RenderVideoDialog options(source, parent);
    if (options.exec() != QDialog::Accepted) return;
    const RenderJob job = options.job();

    const QFileInfo song(source.songFileName);
    const QString suggested = song.fileName().isEmpty() ? QStringLiteral("караоке.mp4")
                                                        : song.absolutePath() + u'/' + song.completeBaseName() +
                                                              QStringLiteral(".mp4");
    QString path = QFileDialog::getSaveFileName(parent, kCaption, suggested, QStringLiteral("Видео MP4 (*.mp4)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".mp4");
    if (!source.songFileName.isEmpty() && KaraokeRenderer::sameFile(source.songFileName, path)) {
        QMessageBox::warning(parent, kCaption, QStringLiteral("Видео не сохранено:\nэто файл самой песни."));
        return;
    }

    QString error;
    if (renderWithProgress(parent, job, path, &error))
        QMessageBox::information(parent, kCaption, QStringLiteral("Видео сохранено:\n") + path);
    else if (!error.isEmpty())
        QMessageBox::warning(parent, kCaption, QStringLiteral("Видео не сохранено:\n") + error);
}

void RenderVideoDialog::saveCdg(QWidget* parent, const RenderSource& source) {
    const QString caption = QStringLiteral("Сохранить CD+G");
    if (source.minus.isEmpty() || source.lyric.empty()) {
        QMessageBox::information(parent, caption, QStringLiteral("Откройте песню с лирикой, чтобы сохранить CD+G."));
        return;
    }
    const QFileInfo song(source.songFileName);
    const QString cdgFilter = QStringLiteral("CD+G (*.cdg)"), zipFilter = QStringLiteral("MP3+G zip (*.zip)");
    QString filter = cdgFilter;
    const QString suggested = song.fileName().isEmpty() ? QStringLiteral("караоке.cdg")
                                                        : song.absolutePath() + u'/' + song.completeBaseName() +
                                                              QStringLiteral(".cdg");
    QString path = QFileDialog::getSaveFileName(parent, caption, suggested, cdgFilter + QStringLiteral(";;") + zipFilter,
                                                &filter);
    if (path.isEmpty()) return;
    const bool zip = filter == zipFilter || path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    if (QFileInfo(path).suffix().isEmpty()) path += zip ? QStringLiteral(".zip") : QStringLiteral(".cdg");
    if (zip && song.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0) {
        QMessageBox::warning(parent, caption, QStringLiteral("Для MP3+G нужна песня в формате MP3."));
        return;
    }
    if (!source.songFileName.isEmpty() && KaraokeRenderer::sameFile(source.songFileName, path)) {
        QMessageBox::warning(parent, caption, QStringLiteral("CD+G не сохранён:\nэто файл самой песни."));
        return;
    }

    CdgSong cdg;
    cdg.lyric = source.lyric;
    cdg.video = source.video;
    const lyricformats::LyricMetadata meta = lyricexchange::songMetadata(source.songFileName, 0);
    cdg.title = meta.title;
    cdg.artist = meta.artist;
    SoundtrackReader sound;
    if (!sound.open(source.minus, QByteArray(), SoundtrackChoice::Minus) || sound.sampleRate() <= 0) {
        QMessageBox::warning(parent, caption, QStringLiteral("CD+G не сохранён:\nне удалось прочитать звук песни."));
        return;
    }
    cdg.lengthMs = sound.lengthFrames() * 1000 / sound.sampleRate();

    // Well under a second for a whole song: a busy cursor, no progress dialog.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CdgReport report;
    const QByteArray bytes = CdgWriter::write(cdg, &report);
    QString error;
    const bool ok = zip ? writeMp3gZip(path, source.songFileName, bytes, &error) : writeCdgFile(path, bytes, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        QMessageBox::warning(parent, caption, QStringLiteral("CD+G не сохранён:\n") + error);
        return;
    }
    QString text = (zip ? QStringLiteral("MP3+G сохранён:\n") : QStringLiteral("CD+G сохранён:\n")) + path;
    if (report.early > 0)
        text += QStringLiteral("\n\nПесня слишком быстрая для CD+G: %1 слогов подсвечиваются раньше времени (до %2 мс).")
                    .arg(report.early)
                    .arg(report.maxEarlyMs);
    QMessageBox::information(parent, caption, text);
}

void RenderVideoDialog::attach(QWidget* window, QAction* videoItem, std::function<RenderSource()> source) {
    auto* menu = new QMenu(videoItem->text(), window);
    menu->setObjectName(QStringLiteral("menuVideo"));
    QAction* preview = menu->addAction(QStringLiteral("Окно просмотра"));
    preview->setObjectName(QStringLiteral("actPreviewWindow"));
    QAction* save = menu->addAction(QStringLiteral("Сохранить видео…"));
    save->setObjectName(QStringLiteral("actSaveVideo"));
    QAction* saveCdgItem = menu->addAction(QStringLiteral("Сохранить CD+G…"));
    saveCdgItem->setObjectName(QStringLiteral("actSaveCdg"));
    // The item keeps its own command (it still runs on trigger()); the menu runs it too.
    QObject::connect(preview, &QAction::triggered, videoItem, [videoItem] { videoItem->trigger(); });
    QObject::connect(save, &QAction::triggered, window,
                     [window, source] { saveVideo(window, source()); });
    QObject::connect(saveCdgItem, &QAction::triggered, window,
                     [window, source = std::move(source)] { saveCdg(window, source()); });
    videoItem->setMenu(menu);
}
