// The main window drives the preview: "Видео", lyric changes, play position,
// font parameters at start and from the settings, stop at close.
#include "MainWindow.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TVideoF.h"
#include "fakeclock.h"

#include <QAction>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class VideoWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [](const QString& ) {};
        w->move(420, 50);  // room for the preview on its left
        w->show();
    }
    QTemporaryDir dir;
    FakeClock clock;  // declared before the window, which reads it
    std::unique_ptr<MainWindow> w;
};

}  // namespace

TEST_F(VideoWiringTest, StartUpSendsTheVideoSettings) {
    ASSERT_NE(w->VideoF, nullptr);
    EXPECT_FALSE(w->VideoF->isVisible());
    EXPECT_EQ(w->VideoF->layout().fontName, w->settings.VideoFontName);
    EXPECT_EQ(w->VideoF->layout().flyMode, w->settings.VideoFlyText != 0);
    EXPECT_EQ(w->VideoF->layout().fontParam.bold, w->settings.VideoBoldText != 0);
    EXPECT_EQ(w->VideoF->layout().fontParam.textColor, w->settings.VideoColorText);
    EXPECT_EQ(w->VideoF->layout().linesOnScreen, 4);
}

TEST_F(VideoWiringTest, VideoCommandLyricChangesAndSettings) {
    w->N27->trigger();
    ASSERT_TRUE(w->VideoF->isVisible());
    EXPECT_EQ(w->VideoF->frameGeometry().left(), w->frameGeometry().left() - w->VideoF->frameGeometry().width() - 50);

    LyricTimeline six;
    for (uint32_t i = 0; i < 6; ++i) six.appendLyric(QStringLiteral("/строка %1").arg(i), 1000 + i * 1000, 1900 + i * 1000);
    w->session->loadTimeline(six);  // the change reaches the video window
    EXPECT_EQ(w->VideoF->layout().lyricStrings.size(), 6u);

    w->settings.VideoFontName = QStringLiteral("DejaVu Sans");
    w->settings.VideoFlyText = 1;
    w->settings.VideoColorPaintText = 0x00FF00;
    w->sendVideoSettings();  // the settings dialog's "Применить"
    EXPECT_EQ(w->VideoF->layout().fontName, u"DejaVu Sans"_qs);
    EXPECT_TRUE(w->VideoF->layout().flyMode);
    EXPECT_EQ(w->VideoF->layout().fontParam.paintTextColor, 0x00FF00);

    // The frame follows the main window's play position.
    w->session->setClockSource(&clock);
    clock.position = 1200;
    w->TimerTimer();
    w->VideoF->VideoTimerTimer();
    const QImage early = w->VideoF->frame();
    clock.position = 1600;
    w->TimerTimer();
    w->VideoF->VideoTimerTimer();
    EXPECT_FALSE(w->VideoF->frame() == early);

    w->menuClearLyricClick();
    EXPECT_TRUE(w->VideoF->layout().dispSyllables.empty());

    w->N27->trigger();
    EXPECT_FALSE(w->VideoF->isVisible());
}

TEST_F(VideoWiringTest, ClosingTheMainWindowStopsThePreview) {
    w->VideoF->SetPlaySong(true);
    w->N27->trigger();
    ASSERT_TRUE(w->VideoF->timerActive());
    w->close();
    EXPECT_FALSE(w->VideoF->playFlag());
    EXPECT_FALSE(w->VideoF->timerActive());
}
