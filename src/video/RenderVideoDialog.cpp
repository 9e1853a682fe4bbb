/*
 * Drives two save commands. saveVideo checks there is something to render and runs the options
 * dialog, whose combo boxes carry their values as item data. It reads those values back through
 * job(), asks for the output path, and runs the render inside withProgress, which ties a
 * VideoSave's progress callback and cancel to a modal progress dialog. saveCdg asks for a CD+G or
 * zip path and calls the free saveCdg function under a busy cursor. Each command ends with a
 * message box reporting the outcome.
 */
#include "RenderVideoDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("Сохранить видео");

QString minutesSeconds(double seconds) {
    // Rounds to the nearest whole second: 125.6 s becomes 126, shown as "2:06".
    const int s = int(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// source is held as a reference, so the dialog must not outlive the RenderSource it was built
// from; saveVideo keeps both on its stack.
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
    // Row 1 makes 30 frames a second the default; the size and sound boxes start on their first
    // rows.
    fpsBox->setCurrentIndex(1);
    audioBox = new QComboBox(this);
    audioBox->addItem(QStringLiteral("минус"), int(SoundtrackChoice::Minus));
    audioBox->addItem(QStringLiteral("плюс"), int(SoundtrackChoice::Plus));
    audioBox->addItem(QStringLiteral("минус и плюс вместе"), int(SoundtrackChoice::Mix));
    if (source.plus.isEmpty()) {
        // Without a plus only the minus can be heard.
        auto* model = qobject_cast<QStandardItemModel*>(audioBox->model());
        // Rows 1 and 2 are the plus and mix entries; the cast is checked, so a model of another
        // type leaves them enabled.
        for (int row : {1, 2})
            if (model) model->item(row)->setEnabled(false);
    }
    form->addRow(QStringLiteral("Размер кадра:"), sizeBox);
    form->addRow(QStringLiteral("Кадров в секунду:"), fpsBox);
    form->addRow(QStringLiteral("Звук:"), audioBox);
    leadBox = new QSpinBox(this);
    leadBox->setObjectName(QStringLiteral("leadBox"));
    // The lead is in milliseconds, 0 to 2000 in steps of 10, starting from the song's stored lead.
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
    // The dialog takes the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Copies the song's lyric, settings and sound files and overlays the chosen options; the spin box
// lead replaces the lead in the copied video settings.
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

namespace {

// Runs `work` on a VideoSave with a progress dialog that follows it (shown
// from the render's first tick); "Отмена" cancels it.
template <typename Work>
auto withProgress(QWidget* parent, Work work) {
    // The range is in tenths of a percent (0..1000); auto-close and auto-reset are off, so
    // reaching 1000 neither hides nor resets the dialog before the work returns.
    QProgressDialog progress(QStringLiteral("Подготовка…"), QStringLiteral("Отмена"), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("RenderProgress"));
    progress.setWindowTitle(kCaption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(360);

    VideoSave save;
    QElapsedTimer clock;
    clock.start();
    // The callback captures progress, clock and save by reference, so it is valid only while this
    // call runs. Example: done 150 of 600 after 12 s sets the bar to 250 and shows 12 × 450 / 150
    // = 36 s left, "0:36".
    save.progress = [&](int64_t done, int64_t total) {
        // When the total is unknown, the callback only makes the dialog appear at zero.
        if (total <= 0) {
            if (!progress.isVisible()) progress.setValue(0);
            return;
        }
        progress.setValue(int(done * 1000 / total));
        if (done > 0) {
            const double elapsed = double(clock.elapsed()) / 1000.0;
            progress.setLabelText(QStringLiteral("Кадр %1 из %2, осталось %3")
                                      .arg(done)
                                      .arg(total)
                                      .arg(minutesSeconds(elapsed * double(total - done) / double(done))));
        }
    };
    // Cancelling asks the VideoSave to stop; the result still comes from work once it returns.
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        save.cancel();
        progress.setLabelText(QStringLiteral("Отмена…"));
    });
    auto result = work(save);
    // Closing the progress dialog reports a cancel; the render is over by now.
    progress.disconnect();
    progress.close();
    return result;
}

}  // namespace

bool RenderVideoDialog::renderWithProgress(QWidget* parent, const RenderJob& job, const QString& path, QString* error) {
    return withProgress(parent, [&](VideoSave& save) { return save.render(job, path, error); });
}

void RenderVideoDialog::saveVideo(QWidget* parent, const RenderSource& source) {
    // A non-empty text from nothingToSave is the reason there is nothing to render; it is shown,
    // and no options or path are asked for.
    if (const QString nothing = VideoSave::nothingToSave(source); !nothing.isEmpty()) {
        QMessageBox::information(parent, kCaption, nothing);
        return;
    }
    RenderVideoDialog options(source, parent);
    if (options.exec() != QDialog::Accepted) return;
    const RenderJob job = options.job();
    const QString path =
        QFileDialog::getSaveFileName(parent, kCaption, suggestedSavePath(source.songFileName, QStringLiteral("mp4")),
                                     QStringLiteral("Видео MP4 (*.mp4)"));
    if (path.isEmpty()) return;
    // job and the song file name are captured by reference; the lambda runs inside withProgress
    // while both are still in scope.
    const SaveOutcome outcome =
        withProgress(parent, [&](VideoSave& save) { return save.save(job, source.songFileName, path); });
    if (outcome.ok)
        QMessageBox::information(parent, kCaption, outcome.message);
    else if (!outcome.message.isEmpty())
        QMessageBox::warning(parent, kCaption, outcome.message);
}

void RenderVideoDialog::saveCdg(QWidget* parent, const RenderSource& source) {
    const QString caption = QStringLiteral("Сохранить CD+G");
    if (source.minus.isEmpty() || source.lyric.empty()) {
        QMessageBox::information(parent, caption, QStringLiteral("Откройте песню с лирикой, чтобы сохранить CD+G."));
        return;
    }
    const QString cdgFilter = QStringLiteral("CD+G (*.cdg)"), zipFilter = QStringLiteral("MP3+G zip (*.zip)");
    QString filter = cdgFilter;
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, suggestedSavePath(source.songFileName, QStringLiteral("cdg")),
                                     cdgFilter + QStringLiteral(";;") + zipFilter, &filter);
    if (path.isEmpty()) return;
    // Well under a second for a whole song: a busy cursor, no progress dialog.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The global qualifier calls the free function; without it, the name would find this static
    // member.
    const SaveOutcome outcome = ::saveCdg(source, path, filter == zipFilter);
    QApplication::restoreOverrideCursor();
    // Unlike saveVideo, a failure is always shown, even when its message is empty.
    if (outcome.ok)
        QMessageBox::information(parent, caption, outcome.message);
    else
        QMessageBox::warning(parent, caption, outcome.message);
}
