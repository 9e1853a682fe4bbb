// "Видео → Сохранить видео…" offscreen: the options, the progress dialog while
// the window keeps running, cancel, failure, and the menu in the main window.
#include "wavbytes.h"
#include "MainWindow.h"
#include "RenderVideoDialog.h"
#include "TVideoF.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Four bytes per frame match 16-bit samples in two channels, so 2.0 s at 44100 Hz gives 88200
// frames and 352800 bytes of zeros after the header.
QByteArray silentWav(double seconds) {
    const int rate = 44100;
    const uint32_t dataBytes = uint32_t(std::lround(seconds * rate)) * 4;
    QByteArray b = pcm16WavHeader(dataBytes, rate, 2);
    b.append(QByteArray(qsizetype(dataBytes), '\0'));
    return b;
}

// Only withPlus decides whether a plus is present, which is what enables the plus and mix entries
// of the sound choice.
RenderSource source(bool withPlus) {
    RenderSource s;
    s.lyric = {{u"/Раз "_qs, 300, 800}, {u"два"_qs, 800, 1400}};
    s.video.fontName = QStringLiteral("DejaVu Sans");
    s.minus = silentWav(2.0);
    if (withPlus) s.plus = silentWav(2.0);
    s.songFileName = QStringLiteral("/music/Песня.mp3");
    return s;
}

// At 320 x 240 and 25 fps, a 20-second song gives 500 frames, the total the progress label is
// expected to show.
RenderJob smallJob(double seconds) {
    RenderJob job;
    job.lyric = source(false).lyric;
    job.video = source(false).video;
    job.minus = silentWav(seconds);
    job.width = 320;
    job.height = 240;
    job.fps = 25;
    return job;
}

// Syllables all through the song, so that every frame is composed anew.
std::vector<TMyLyric> denseLyric(double seconds) {
    std::vector<TMyLyric> lyric;
    // Syllables start every 250 ms from 200 ms and last 240 ms each, and each sixth begins with
    // "/"; a 120-second song gets 479 of them.
    for (uint32_t t = 200, k = 0; t + 250 < seconds * 1000; t += 250, ++k)
        lyric.push_back(TMyLyric{(k % 6 == 0 ? u"/ла"_qs : u"ла"_qs), t, t + 240, 0});
    return lyric;
}

// Returns the first visible progress dialog among the top-level widgets, or nullptr when none is
// showing, so timer callbacks can poll for it.
QProgressDialog* openProgress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) return p;
    return nullptr;
}

}  // namespace

TEST(RenderVideoDialog, OptionsGiveTheJobAndThePlusNeedsAPlus) {
    struct Case {
        bool plus;
        int size, fps, audio;
        int width, height, rate;
        SoundtrackChoice sound;
    };
    // A -1 index leaves that combo box at its default, so the first case checks the defaults: 1280
    // x 720, 30 fps, minus.
    const std::vector<Case> cases = {
        {false, -1, -1, -1, 1280, 720, 30, SoundtrackChoice::Minus},  // the defaults
        {true, 1, 0, 1, 1920, 1080, 25, SoundtrackChoice::Plus},
        {true, 0, 1, 2, 1280, 720, 30, SoundtrackChoice::Mix},
    };
    for (const Case& c : cases) {
        const RenderSource src = source(c.plus);
        RenderVideoDialog d(src);
        // The per-item enabled flags can only be read if the sound box's model is a
        // QStandardItemModel.
        auto* model = qobject_cast<QStandardItemModel*>(d.audioBox->model());
        ASSERT_NE(model, nullptr);
        // Items 1 and 2 are the plus and mix choices, which need a plus.
        EXPECT_EQ(model->item(1)->isEnabled(), c.plus);
        EXPECT_EQ(model->item(2)->isEnabled(), c.plus);
        if (c.size >= 0) d.sizeBox->setCurrentIndex(c.size);
        if (c.fps >= 0) d.fpsBox->setCurrentIndex(c.fps);
        if (c.audio >= 0) d.audioBox->setCurrentIndex(c.audio);
        const RenderJob job = d.job();
        EXPECT_EQ(job.width, c.width);
        EXPECT_EQ(job.height, c.height);
        EXPECT_EQ(job.fps, c.rate);
        EXPECT_EQ(job.audio, c.sound);
        EXPECT_EQ(job.lyric, src.lyric);
        EXPECT_EQ(job.minus, src.minus);
    }
    // The highlight lead starts at the setting's value and the render takes what is shown.
    RenderSource src = source(false);
    src.video.lead = 350;
    RenderVideoDialog d(src);
    EXPECT_EQ(d.leadBox->value(), 350);
    EXPECT_EQ(d.job().video.lead, 350);
    d.leadBox->setValue(0);
    EXPECT_EQ(d.job().video.lead, 0);
}

TEST(RenderVideoDialog, ProgressShowsWhileTheWindowKeepsRunning) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.mp4"));
    QWidget window;
    window.show();
    // The window's thread answers a timer every 20 ms while the render runs.
    int ticks = 0, maxValue = 0;
    QString label, cancelText;
    QTimer watch;
    // The timer runs on this thread, so it can only fire if renderWithProgress keeps the event
    // loop running while it renders.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        if (QProgressDialog* p = openProgress()) {
            maxValue = std::max(maxValue, p->value());
            if (p->labelText().contains(u"осталось"_qs)) label = p->labelText();
            if (auto* b = p->findChild<QPushButton*>()) cancelText = b->text();
        }
    });
    watch.start(20);
    QString error;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(RenderVideoDialog::renderWithProgress(&window, smallJob(20.0), path, &error)) << error.toStdString();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    watch.stop();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(error.isEmpty());
    // At least one tick per 100 ms of rendering: the thread was never held up long.
    EXPECT_GE(ticks, int(seconds * 10)) << seconds << " s";
    EXPECT_GT(maxValue, 0);
    EXPECT_TRUE(label.contains(QRegularExpression(u"^Кадр \\d+ из 500, осталось \\d+:\\d\\d$"_qs)))
        << label.toStdString();
    EXPECT_EQ(cancelText, u"Отмена"_qs);
    EXPECT_EQ(openProgress(), nullptr) << "closed at the end";
}

TEST(RenderVideoDialog, CancelLeavesNoFileAndNoMessage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.mp4"));
    QWidget window;
    window.show();
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        QProgressDialog* p = openProgress();
        // The cancel button is pressed only once the bar has moved, and the timer then stops so it
        // is not clicked a second time.
        if (p && p->value() > 0) {
            if (auto* b = p->findChild<QPushButton*>()) b->click();
            press.stop();
        }
    });
    press.start(20);
    // The error starts out non-empty, so the later check shows the call cleared it on cancel
    // instead of leaving it untouched.
    QString error = u"unset"_qs;
    // A long song with a dense lyric keeps the render going long enough for the cancel to arrive
    // before it finishes.
    RenderJob job = smallJob(120.0);
    job.lyric = denseLyric(120.0);
    EXPECT_FALSE(RenderVideoDialog::renderWithProgress(&window, job, path, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Hidden files are listed too, so a temporary file left by the cancelled render would also
    // fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(RenderVideoDialog, FailureGivesTheReason) {
    QTemporaryDir dir;
    QString error;
    // No parent window is given, and the output's folder "no" does not exist, so the render fails
    // before writing anything.
    EXPECT_FALSE(RenderVideoDialog::renderWithProgress(nullptr, smallJob(1.0), dir.filePath(u"no/v.mp4"_qs), &error));
    EXPECT_TRUE(error.contains(u"не существует"_qs)) << error.toStdString();
}

TEST(RenderVideoDialog, MainWindowVideoMenuKeepsThePreviewAndAddsSaveVideo) {
    QTemporaryDir dir;
    MainWindow w(MainWindowOptions{dir.path(), dir.filePath(u"user"_qs)});
    // No message boxes: errors are dropped, questions answered "no".
    struct NoBoxes : SessionPrompts {
        Answer ask(const QString&, bool) override { return Answer::No; }
        void showError(const QString&) override {}
        QString chooseFile(const QString&, const QString&, const QStringList&) override { return {}; }
    };
    // The prompts are replaced before the window is shown, so no modal box can block the test.
    w.setPrompts(std::make_unique<NoBoxes>());
    w.show();
    QAction* video = w.findChild<QAction*>(u"N27"_qs);  // "Видео"
    auto* preview = w.findChild<TVideoF*>(u"VideoF"_qs);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(video->menu(), nullptr);
    const QList<QAction*> items = video->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), u"Окно просмотра"_qs);
    EXPECT_EQ(items[1]->text(), u"Сохранить видео…"_qs);
    EXPECT_EQ(items[2]->text(), u"Сохранить CD+G…"_qs);
    // The first item shows the preview window as the item itself does.
    QSignalSpy spy(video, &QAction::triggered);
    items[0]->trigger();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(preview->isVisible());
    // A second trigger hides the preview again, so the item toggles the window rather than only
    // showing it.
    items[0]->trigger();
    EXPECT_FALSE(preview->isVisible());
}
