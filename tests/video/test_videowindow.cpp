// The preview window, offscreen: form, "Видео" toggle and placement, timer states,
// lyric hand-over, frame 200 ms ahead, resize refit, full-screen preview, device pixels.
#include "TVideoF.h"

#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Main window geometry passed to N27Click; the preview is placed relative to this rectangle.
const QRect kMain(700, 120, 800, 600);

// Fixed font and colour settings shared by the window under test and by reference(), so both lay
// out the lyric identically.
VideoSettings settings() {
    VideoSettings s;
    s.fontName = QStringLiteral("DejaVu Sans");
    s.bold = true;
    s.fly = false;
    s.colorText = 0xFFFFFF;
    s.colorPaintText = 0x0000FF;
    s.colorBorder = 0x0000FF;
    s.colorPaintBorder = 0xFFFFFF;
    return s;
}

TFontParameter paramsOf(const VideoSettings& s) { return fontParameterOf(s, 0); }

// Six lines, each a word marked with a leading "/" followed by "ля". Word k sings from 1000+1000k
// for 400 ms, then "ля" runs another 500 ms. For example, k=1 gives "Два " at 2000–2400 and "ля"
// at 2400–2900, and the first line reads "Один ля".
LyricTimeline song() {
    LyricTimeline t;
    const QStringList words = {u"Один "_qs, u"Два "_qs, u"Три "_qs, u"Четыре "_qs, u"Пять "_qs, u"Шесть "_qs};
    for (int k = 0; k < words.size(); ++k) {
        const uint32_t beg = 1000u + 1000u * uint32_t(k);
        t.appendLyric(u"/"_qs + words[k], beg, beg + 400);
        t.appendLyric(u"ля"_qs, beg + 400, beg + 900);
    }
    return t;
}

// The frame the layout composes for the same inputs, built the way the window builds it.
QImage reference(const LyricTimeline& lyric, QSize device, int32_t t, const QList<QSize>& earlierSizes = {}) {
    // With earlier sizes, the font is fitted at each of them, then the lyric is set, then the font
    // is refitted at the device size. This replays a window that was shown at one size and then
    // resized, because the resulting layout can depend on that order.
    PaintLyric l;
    for (const QSize s : earlierSizes)
        l.SetFontParameter(s.width(), s.height(), settings().fontName, paramsOf(settings()), 4, false);
    if (earlierSizes.isEmpty())
        l.SetFontParameter(device.width(), device.height(), settings().fontName, paramsOf(settings()), 4, false);
    l.SetLyric(lyric);
    if (!earlierSizes.isEmpty())
        l.SetFontParameter(device.width(), device.height(), settings().fontName, paramsOf(settings()), 4, false);
    // The frame starts black, so anything that is not black was painted by the lyric.
    QImage frame(device, QImage::Format_RGB32);
    frame.fill(Qt::black);
    l.PaintLyricFrame(frame, t);
    return frame;
}

// The position lambda reads the fixture's own field through this, so tests move the playback clock
// just by assigning f.position.
struct Fixture {
    LyricTimeline lyric = song();
    int32_t position = 0;
    TVideoF window;
    Fixture() {
        window.setLyricSource(&lyric);
        window.setPlayPositionSource([this] { return position; });
        window.SendFontParameter(settings());
    }
    qreal dpr() const { return window.paintBox()->devicePixelRatioF(); }
    // Logical size scaled by the paint box's device pixel ratio and rounded, e.g. 320x240 at ratio
    // 2 gives 640x480.
    QSize device(QSize logical) const {
        return QSize(qRound(logical.width() * dpr()), qRound(logical.height() * dpr()));
    }
};

// The alpha byte is masked off, so only the colour channels decide whether a pixel is black.
bool allBlack(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) return false;
    return true;
}

}  // namespace

// The window starts hidden with its timer stopped, and only N27Click shows it.
TEST(VideoWindow, FormAndFrameAtDevicePixels) {
    Fixture f;
    EXPECT_EQ(f.window.windowTitle(), u"Видео"_qs);
    EXPECT_EQ(f.window.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(f.window.size(), QSize(320, 240));
    EXPECT_EQ(f.window.paintBox()->objectName(), u"PaintBox"_qs);
    EXPECT_EQ(f.window.paintBox()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_FALSE(f.window.timerActive());

    f.window.N27Click(kMain);
    ASSERT_TRUE(f.window.isVisible());
    // The ratio is only asserted when the run forces a scale factor of 2; at other scales the
    // frame checks still hold through f.device().
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == u"2"_qs) {
        EXPECT_DOUBLE_EQ(f.dpr(), 2.0);
    }
    EXPECT_EQ(f.window.paintBox()->size(), QSize(320, 240));
    EXPECT_EQ(f.window.frame().size(), f.device(QSize(320, 240)));
    EXPECT_EQ(f.window.layout().frameWidth, f.device(QSize(320, 240)).width());
    EXPECT_EQ(f.window.layout().frameHeight, f.device(QSize(320, 240)).height());

    // The shown picture is the frame, pixel for pixel at device resolution.
    f.position = 1300;
    // Calling the timer slot directly paints one frame for the current position without waiting
    // for a tick.
    f.window.VideoTimerTimer();
    // Both images are converted to RGB32 so that only pixels are compared, not image formats.
    const QImage shown = f.window.paintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.size(), f.window.frame().size());
    EXPECT_TRUE(shown == f.window.frame().convertToFormat(QImage::Format_RGB32));
}

TEST(VideoWindow, VideoCommandTogglesAndRestoresSizeAndPlace) {
    Fixture f;
    // An area this large never forces a shift, so the left edge is 700 minus the frame width minus
    // the 50 gap, and the top is 120.
    const QRect roomy(0, 0, 4000, 3000);  // the plain rule: nothing to keep on the screen
    f.window.N27Click(kMain, roomy);
    ASSERT_TRUE(f.window.isVisible());
    EXPECT_EQ(f.window.size(), QSize(320, 240));
    EXPECT_EQ(f.window.frameGeometry().left(), kMain.left() - f.window.frameGeometry().width() - 50);
    EXPECT_EQ(f.window.frameGeometry().top(), kMain.top());

    // Showing the window again after a hide brings back 320x240 rather than the size the user gave
    // it.
    f.window.resize(500, 400);
    EXPECT_EQ(f.window.size(), QSize(500, 400));
    f.window.N27Click(kMain, roomy);
    EXPECT_FALSE(f.window.isVisible());
    f.window.N27Click(kMain, roomy);
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_EQ(f.window.size(), QSize(320, 240));
    EXPECT_EQ(f.window.frame().size(), f.device(QSize(320, 240)));
}

// Each step runs on the state left by the previous one. The timer is active exactly when the
// window is visible and a song is loaded; closing or hiding the window keeps the loaded-song flag.
TEST(VideoWindow, TimerRunsOnlyWhileVisibleWithASong) {
    Fixture f;
    struct Step {
        const char* what;
        std::function<void(Fixture&)> act;
        bool visible, playFlag, timer;
    };
    const std::vector<Step> steps = {
        {"song loaded while hidden", [](Fixture& x) { x.window.SetPlaySong(true); }, false, true, false},
        {"shown", [](Fixture& x) { x.window.N27Click(kMain); }, true, true, true},
        {"stopped", [](Fixture& x) { x.window.SetPlaySong(false); }, true, false, false},
        {"loaded while visible", [](Fixture& x) { x.window.SetPlaySong(true); }, true, true, true},
        {"closed", [](Fixture& x) { x.window.close(); }, false, true, false},
        {"shown again resumes", [](Fixture& x) { x.window.N27Click(kMain); }, true, true, true},
        {"hidden by the command", [](Fixture& x) { x.window.N27Click(kMain); }, false, true, false},
        {"stopped while hidden", [](Fixture& x) { x.window.SetPlaySong(false); }, false, false, false},
        {"shown with no song", [](Fixture& x) { x.window.N27Click(kMain); }, true, false, false},
    };
    // On a failure, the step name is printed so the broken transition is easy to find.
    for (const Step& s : steps) {
        s.act(f);
        EXPECT_EQ(f.window.isVisible(), s.visible) << s.what;
        EXPECT_EQ(f.window.playFlag(), s.playFlag) << s.what;
        EXPECT_EQ(f.window.timerActive(), s.timer) << s.what;
    }
}

TEST(VideoWindow, LyricIsLaidOutOnlyWhileVisibleAndOnShowing) {
    Fixture f;
    // While hidden, SendLyric leaves the layout empty.
    f.window.SendLyric();
    EXPECT_TRUE(f.window.layout().dispSyllables.empty()) << "hidden: no layout";

    // Showing the window lays out the lyric even though no SendLyric arrived while it was visible.
    f.window.SetPlaySong(true);  // a song opened while hidden, then "Видео"
    f.window.N27Click(kMain);
    ASSERT_EQ(f.window.layout().lyricStrings.size(), 6u);
    EXPECT_EQ(f.window.layout().lyricStrings[0].text, u"Один ля"_qs);

    // The timeline is edited in place. The window holds a pointer to it, so SendLyric picks up the
    // change.
    f.lyric[0].lyric = u"/Ноль "_qs;
    f.window.SendLyric();
    EXPECT_EQ(f.window.layout().lyricStrings[0].text, u"Ноль ля"_qs);

    // While hidden, SendLyric is ignored; the next show lays out the current lyric.
    f.window.N27Click(kMain);  // hidden: changes wait for the next showing
    f.lyric[0].lyric = u"/Снова "_qs;
    f.window.SendLyric();
    EXPECT_EQ(f.window.layout().lyricStrings[0].text, u"Ноль ля"_qs);
    f.window.N27Click(kMain);
    EXPECT_EQ(f.window.layout().lyricStrings[0].text, u"Снова ля"_qs);
}

TEST(VideoWindow, TimerShowsTheFrame200MsAhead) {
    Fixture f;
    f.window.SetPlaySong(true);
    f.window.N27Click(kMain);
    const QSize device = f.device(QSize(320, 240));
    f.position = 1300;
    // 350 ms is enough for several 100 ms ticks at the fixed position 1300.
    QTest::qWait(350);  // a few ticks of the 100 ms timer
    const QImage ahead = reference(f.lyric, device, 1500);
    EXPECT_TRUE(f.window.frame() == ahead);
    EXPECT_FALSE(f.window.frame() == reference(f.lyric, device, 1300)) << "the lead is visible in this lyric";

    // Stopped: the last frame stays although the position moves on.
    f.window.SetPlaySong(false);
    // After SetPlaySong(false) the timer is stopped, so moving to 4000 must leave both the frame
    // and the on-screen picture unchanged.
    f.position = 4000;
    QTest::qWait(250);
    EXPECT_TRUE(f.window.frame() == ahead);
    const QImage shown = f.window.paintBox()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == ahead);
}

TEST(VideoWindow, ResizeRefitsAndTheNextFrameUsesIt) {
    Fixture f;
    f.window.N27Click(kMain);
    // The font size chosen at 320x240, used to show that the larger window gets a bigger font.
    const int smallFont = f.window.layout().fontSize;
    // The resize alone reallocates the frame at the new device size and refits the layout, before
    // any tick.
    f.window.resize(640, 480);
    const QSize device = f.device(QSize(640, 480));
    EXPECT_EQ(f.window.frame().size(), device);
    EXPECT_EQ(f.window.layout().frameWidth, device.width());
    EXPECT_GT(f.window.layout().fontSize, smallFont);
    f.position = 2300;
    f.window.VideoTimerTimer();
    EXPECT_TRUE(f.window.frame() == reference(f.lyric, device, 2500, {f.device(QSize(320, 240))}));
}

TEST(VideoWindow, ClearedLyricShowsTheBareBackground) {
    Fixture f;
    f.window.N27Click(kMain);
    // At 1300 "Один" is being sung, so the frame has lyric pixels before the clear.
    f.position = 1300;
    f.window.VideoTimerTimer();
    ASSERT_FALSE(allBlack(f.window.frame()));
    f.lyric.clearLyric();
    // After the lyric is cleared and resent, the next tick paints only the black background.
    f.window.SendLyric();
    f.window.VideoTimerTimer();
    EXPECT_TRUE(allBlack(f.window.frame()));
}

TEST(VideoWindow, DoubleClickTogglesFullScreenOnItsScreenAndEscLeaves) {
    Fixture f;
    f.window.N27Click(kMain);
    // The double click is only sent once the window is exposed, so full screen can take effect.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    const QRect normal = f.window.geometry();
    QTest::mouseDClick(f.window.paintBox(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY_WITH_TIMEOUT(f.window.isFullScreen(), 2000);
    QScreen* screen = f.window.windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    // Full screen covers the geometry of the screen the window is on, and the frame follows in
    // that screen's device pixels.
    QTRY_COMPARE_WITH_TIMEOUT(f.window.geometry(), screen->geometry(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(f.window.frame().size(), f.device(screen->geometry().size()), 2000);
    EXPECT_EQ(f.window.layout().frameWidth, f.window.frame().width());

    // Esc leaves full screen and restores the exact geometry saved before the double click.
    QTest::keyClick(&f.window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!f.window.isFullScreen(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(f.window.geometry(), normal, 2000);
    EXPECT_EQ(f.window.frame().size(), f.device(QSize(320, 240)));

    // A second Esc, outside full screen, neither moves nor hides the window.
    QTest::keyClick(&f.window, Qt::Key_Escape);  // Esc outside full screen changes nothing
    EXPECT_EQ(f.window.geometry(), normal);
    EXPECT_TRUE(f.window.isVisible());
}

// Left of the main window with the gap, level with its top, then kept inside
// the available screen area.
TEST(VideoWindow, PlaceBesideTheMainWindowInsideTheScreen) {
    // Outer frame size, decorations included, that placeBeside positions.
    const QSize frame(330, 270);
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        const char* name;
        QRect main;
        QRect available;
        QPoint expected;
    };
    // Plain rule: x = main.left − 330 − 50, y = main.top, then clamped into the available area.
    // For example, 212−380 = −168 clamps to 0; 380−380 = 0 fits exactly; a top of 600 clamps to
    // 768−270 = 498; 1100−380 = 720 clamps to the second screen's 1024; an empty area applies no
    // clamp, giving −280.
    const Case cases[] = {
        {"room on the left", QRect(600, 100, 400, 600), screen, QPoint(600 - 330 - 50, 100)},
        {"main window near the left edge", QRect(212, 0, 603, 700), screen, QPoint(0, 0)},
        {"exactly fits at the left edge", QRect(380, 20, 600, 600), screen, QPoint(0, 20)},
        {"main window low on the screen", QRect(700, 600, 300, 300), screen, QPoint(320, 768 - 270)},
        {"main window above the screen", QRect(700, -80, 300, 300), screen, QPoint(320, 0)},
        {"a second screen on the right", QRect(1100, 50, 400, 600), QRect(1024, 0, 1280, 1024), QPoint(1024, 50)},
        {"a task bar takes the left of the screen", QRect(100, 10, 600, 600), QRect(48, 0, 976, 768), QPoint(48, 10)},
        {"screen smaller than the window: top-left corner in view", QRect(100, 10, 600, 600), QRect(0, 0, 300, 200),
         QPoint(0, 0)},
        {"no screen known: the plain rule", QRect(100, 10, 600, 600), QRect(), QPoint(100 - 330 - 50, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint p = TVideoF::placeBeside(c.main, frame, c.available);
        EXPECT_EQ(p, c.expected);
        // Containment is only checked when the area can hold the whole frame; otherwise just the
        // top-left corner is kept in view.
        if (c.available.width() >= frame.width() && c.available.height() >= frame.height())
            EXPECT_TRUE(c.available.contains(QRect(p, frame)));
    }
}

// The main window's menu bar and timeline stay clear: right of the main
// window when it fits there, else below the menu bar at the screen's right
// edge (over the text pane); where nothing is covered, as before.
TEST(VideoWindow, PlaceKeepsTheMenuBarAndTheTimelineClear) {
    // Overload that also takes the main window's menu bar and timeline rectangles, which the frame
    // should avoid.
    const QSize frame(330, 270);
    struct Case {
        const char* name;
        QRect screen, main, menus, timeline;
        QPoint expected;
        bool timelineClear = true;
    };
    const QRect small(0, 0, 1024, 768), wide(0, 0, 1280, 800);
    // In the first case the plain rule clamps to x 0, over the menus and the timeline. The right
    // side has only 1024−813 = 211 pixels, so the frame goes to x 1024−330 = 694 with y = menu
    // bottom 54 plus the 50 gap = 104. Room on the right puts it at 600+50 = 650, and 650+330 =
    // 980 fits.
    const Case cases[] = {
        {"1024x768, main window centred", small, QRect(210, 0, 603, 768), QRect(214, 30, 595, 24),
         QRect(214, 86, 209, 622), QPoint(1024 - 330, 54 + 50)},
        {"1024x768, no timeline known", small, QRect(210, 0, 603, 768), QRect(214, 30, 595, 24), QRect(),
         QPoint(1024 - 330, 54 + 50)},
        {"1280x800, main window centred: room on the left", wide, QRect(338, 50, 603, 700), QRect(338, 50, 603, 17),
         QRect(338, 100, 209, 623), QPoint(0, 50)},
        {"room on the right", small, QRect(150, 0, 450, 700), QRect(154, 30, 442, 24), QRect(154, 86, 209, 600),
         QPoint(650, 0)},
        {"room on the left: nothing covered", small, QRect(600, 100, 400, 600), QRect(604, 130, 392, 24),
         QRect(604, 186, 209, 500), QPoint(600 - 330 - 50, 100)},
        {"timeline across the screen: the menus at least stay clear", QRect(0, 0, 520, 600), QRect(0, 0, 500, 600),
         QRect(4, 30, 492, 24), QRect(4, 86, 480, 500), QPoint(0, 104), false},
    };
    // In every case the menus stay clear and the frame stays on the screen. The timeline is only
    // checked where the case marks it clearable, since in the last case it spans the whole screen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint p = TVideoF::placeBeside(c.main, frame, c.screen, c.menus, c.timeline);
        EXPECT_EQ(p, c.expected);
        EXPECT_FALSE(QRect(p, frame).intersects(c.menus));
        if (c.timelineClear) EXPECT_FALSE(QRect(p, frame).intersects(c.timeline));
        EXPECT_TRUE(c.screen.contains(QRect(p, frame)));
    }
}
