// The tap calibration's clicks on a real output (a private JACK server): a
// second "Начать" after a run that ended by itself plays them again from the
// start.
#include "TapCalibrationDialog.h"
#include "audiooutput.h"
#include "jackharness.h"
#include "playbackengine.h"
#include "tapcalibration.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

TEST(CalibrationOnDevice, SecondRunPlaysTheClicksAgain) {
    jackrig::JackServer server;
    std::string why;
    if (!server.start(256, &why)) GTEST_SKIP() << "no JACK server could be started here: " << why;
    PlaybackEngine clicks;
    clicks.normalizeSetting = [] { return false; };
    auto out = std::make_unique<PortAudioOutput>();
    ASSERT_TRUE(out->open());
    clicks.PlayerInit(std::move(out));

    TapCalibrationDialog dlg(clicks, 0);
    // As the window wires it.
    dlg.startClicks = [&] {
        if (!clicks.LoadSong(TapCalibrationDialog::clickTrackWav(), AudioKind::Sndfile)) return false;
        clicks.PlaySong();
        return true;
    };
    dlg.stopClicks = [&] { clicks.FreeSong(); };
    dlg.show();
    const int runMs = TapCalibrationDialog::kFirstClickMs + tapcal::kBeats * tapcal::kClickPeriodMs;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        dlg.start();
        ASSERT_TRUE(dlg.running()) << dlg.ResultLabel->text().toStdString();
        QTest::qWait(1500);
        EXPECT_TRUE(dlg.running());
        const int32_t heard = clicks.GetSongPosition();
        EXPECT_GT(heard, 1000);
        EXPECT_LT(heard, 2500);
        QElapsedTimer t;
        t.start();
        while (dlg.running() && t.elapsed() < runMs + 3000) QTest::qWait(50);
        EXPECT_FALSE(dlg.running()) << "the run ends once the last click has passed";
        EXPECT_GT(t.elapsed() + 1500, runMs - 600);
    }
    clicks.PlayerInit(false);
}
