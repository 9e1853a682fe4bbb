// The main window drives the preview: "Видео", lyric changes, play position,
// font parameters at start and from the settings, stop at close.
#include "MainWindow.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TVideoF.h"
#include "VideoPreviewLink.h"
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
    ASSERT_NE(named<TVideoF>(&*w, "VideoF"), nullptr);
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->isVisible());
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontName, w->settings().VideoFontName);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().flyMode, w->settings().VideoFlyText != 0);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontParam.bold, w->settings().VideoBoldText != 0);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontParam.textColor, w->settings().VideoColorText);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().linesOnScreen, 4);
}

TEST_F(VideoWiringTest, VideoCommandLyricChangesAndSettings) {
    named(&*w, "N27")->trigger();
    ASSERT_TRUE(named<TVideoF>(&*w, "VideoF")->isVisible());
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->frameGeometry().left(), w->frameGeometry().left() - named<TVideoF>(&*w, "VideoF")->frameGeometry().width() - 50);

    LyricTimeline six;
    for (uint32_t i = 0; i < 6; ++i) six.appendLyric(QStringLiteral("/строка %1").arg(i), 1000 + i * 1000, 1900 + i * 1000);
    w->session().loadTimeline(six);  // the change reaches the video window
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().lyricStrings.size(), 6u);

    w->settings().VideoFontName = QStringLiteral("DejaVu Sans");
    w->settings().VideoFlyText = 1;
    w->settings().VideoColorPaintText = 0x00FF00;
    w->findChild<VideoPreviewLink*>()->sendSettings();  // the settings dialog's "Применить"
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontName, u"DejaVu Sans"_qs);
    EXPECT_TRUE(named<TVideoF>(&*w, "VideoF")->layout().flyMode);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontParam.paintTextColor, 0x00FF00);

    // The frame follows the main window's play position.
    w->session().setClockSource(&clock);
    clock.position = 1200;
    w->TimerTimer();
    named<TVideoF>(&*w, "VideoF")->VideoTimerTimer();
    const QImage early = named<TVideoF>(&*w, "VideoF")->frame();
    clock.position = 1600;
    w->TimerTimer();
    named<TVideoF>(&*w, "VideoF")->VideoTimerTimer();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->frame() == early);

    w->session().clearTimeline();
    EXPECT_TRUE(named<TVideoF>(&*w, "VideoF")->layout().dispSyllables.empty());

    named(&*w, "N27")->trigger();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->isVisible());
}

TEST_F(VideoWiringTest, ClosingTheMainWindowStopsThePreview) {
    named<TVideoF>(&*w, "VideoF")->SetPlaySong(true);
    named(&*w, "N27")->trigger();
    ASSERT_TRUE(named<TVideoF>(&*w, "VideoF")->timerActive());
    w->close();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->playFlag());
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->timerActive());
}
