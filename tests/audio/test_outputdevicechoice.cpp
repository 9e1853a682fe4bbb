// The author's output device without a menu: which device opens, where it falls
// back to, what the author is told and that the choice is remembered as made.
// First on an output whose devices the test decides, then on a private JACK server.
#include "audiofixtures.h"
#include "audiooutput.h"
#include "outputdevicechoice.h"
#include "playbackengine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

// An output with the devices a case gives it: a key opens when it is present,
// the default device when there is one; anything else leaves it silent.
class DevicesOutput final : public AudioOutput, public SwitchableOutput {
public:
    std::set<std::string> present;
    bool hasDefault = true;

    bool start(RenderSink*) override { return true; }
    void stop() override {}
    double heardFrame() const override { return 0.0; }
    double latencySeconds() const override { return 0.0; }
    bool realTime() const override { return false; }
    const char* name() const override { return onDevice() ? "device" : "silent"; }

    bool switchTo(const std::string& key, bool silence, int) override {
        ++switches;
        lost = false;
        const bool opens = !silence && (key.empty() ? hasDefault : present.count(key) > 0);
        device = opens ? (key.empty() ? std::string("default") : key) : std::string();
        return silence || opens;
    }
    bool onDevice() const override { return !device.empty() && !lost; }
    std::string deviceKey() const override { return onDevice() ? device : std::string(); }
    bool deviceLost() const override { return lost; }

    // The device stops playing (its server died), as the real output reports it: from another thread.
    void loseDevice() {
        lost = true;
        std::thread([this] { onDeviceLost(); }).join();
    }

    std::string device;  // "default", a key, or empty while silent
    bool lost = false;
    int switches = 0;
};

struct Rig {
    PlaybackEngine engine;
    DevicesOutput* out = nullptr;
    QString stored;
    QStringList said, lossShown;
    std::unique_ptr<OutputDeviceChoice> choice;

    Rig(const QString& storedChoice, std::set<std::string> present, bool hasDefault, const std::string& openAtStart) {
        auto o = std::make_unique<DevicesOutput>();
        o->present = std::move(present);
        o->hasDefault = hasDefault;
        o->device = openAtStart;
        out = o.get();
        engine.PlayerInit(std::move(o));
        out->switches = 0;
        stored = storedChoice;
        choice = std::make_unique<OutputDeviceChoice>(engine, stored);
        choice->say = [this](const QString& m) { said << m; };
    }
};

void pumpEvents(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QByteArray aSong(const QTemporaryDir& dir) {
    const QString path = dir.filePath("song.wav");
    fixtures::writeFloatWav(path, 44100, fixtures::musicSignal(0.3));
    return fixtures::readFile(path);
}

}  // namespace

// At start: the stored choice, or the default device, or silence, with one
// message naming what was missing; the stored choice itself is kept.
TEST(OutputDeviceChoice, StoredChoiceFallsBackToTheDefaultThenToSilence) {
    const std::string usb = "ALSA: USB Audio (hw:3,0)";
    struct Case {
        const char* what;
        QString stored;
        std::set<std::string> present;
        bool hasDefault;
        std::string openAtStart;
        std::string device;  // where the output plays afterwards ("" silent)
        QString message;     // a part of the one message, or empty for none
        int switches;
    } cases[] = {
        {"default, already open", "", {}, true, "default", "default", "", 0},
        {"silence chosen", "none", {}, true, "default", "", "", 1},
        {"silence chosen, already silent", "none", {}, false, "", "", "", 0},
        {"present device", QString::fromStdString(usb), {usb}, true, "default", usb, "", 1},
        {"present device, already open", QString::fromStdString(usb), {usb}, true, usb, usb, "", 0},
        {"missing device",
         QString::fromStdString(usb),
         {},
         true,
         "default",
         "default",
         "«" + QString::fromStdString(usb) + "» не найдено: звук идёт на устройство по умолчанию",
         2},
        {"missing device, no default",
         QString::fromStdString(usb),
         {},
         false,
         "",
         "",
         "«" + QString::fromStdString(usb) + "» не найдено: звук выключен",
         2},
        {"no device at all", "", {}, false, "", "", "Устройство вывода не найдено: звук выключен", 1},
    };
    for (const Case& c : cases) {
        Rig rig(c.stored, c.present, c.hasDefault, c.openAtStart);
        rig.choice->applyStored();
        EXPECT_EQ(rig.out->device, c.device) << c.what;
        EXPECT_EQ(rig.out->switches, c.switches) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(rig.said.isEmpty()) << c.what << ": " << rig.said.join('|').toStdString();
        } else {
            ASSERT_EQ(rig.said.size(), 1) << c.what;
            EXPECT_TRUE(rig.said[0].contains(c.message)) << c.what << ": " << rig.said[0].toStdString();
        }
        EXPECT_EQ(rig.stored, c.stored) << c.what << ": the choice is remembered as made";
    }
}

// The author's choice is stored and applied at once; a missing one falls back
// the same way, and the menu ticks what was chosen.
TEST(OutputDeviceChoice, ChoiceIsRememberedAppliedAndTicked) {
    Rig rig("", {"JACK: system"}, true, "default");
    rig.choice->choose("JACK: system");
    EXPECT_EQ(rig.stored, "JACK: system");
    EXPECT_EQ(rig.out->device, "JACK: system");
    EXPECT_TRUE(rig.choice->ticked("JACK: system"));
    EXPECT_FALSE(rig.choice->ticked(""));
    rig.choice->choose("none");
    EXPECT_EQ(rig.stored, "none");
    EXPECT_EQ(rig.out->device, "");
    EXPECT_TRUE(rig.choice->ticked("none"));
    EXPECT_TRUE(rig.said.isEmpty());
    rig.choice->choose("ALSA: gone");
    EXPECT_EQ(rig.stored, "ALSA: gone");
    EXPECT_EQ(rig.out->device, "default");
    ASSERT_EQ(rig.said.size(), 1);
    EXPECT_TRUE(rig.said[0].contains("«ALSA: gone»"));
}

// A lost device is told once, shown while it lasts and not ticked; songs
// opened meanwhile try it again quietly, and once it plays the loss is over.
TEST(OutputDeviceChoice, LossIsToldOnceAndTheNextSongTriesTheDeviceAgain) {
    QTemporaryDir dir;
    const QByteArray song = aSong(dir);
    Rig rig("", {}, true, "default");
    rig.choice->showLoss = [&rig](const QString& m) { rig.lossShown << m; };
    rig.out->loseDevice();
    rig.out->loseDevice();  // the output says it again: still one message
    pumpEvents(100);
    ASSERT_EQ(rig.lossShown.size(), 1);
    EXPECT_TRUE(rig.lossShown[0].contains("недоступно"));
    EXPECT_TRUE(rig.said.isEmpty()) << "the loss has a place of its own";
    EXPECT_FALSE(rig.choice->ticked(""));

    rig.out->hasDefault = false;  // still gone when the next song opens
    const int before = rig.out->switches;
    ASSERT_TRUE(rig.engine.LoadSong(song));
    pumpEvents(50);
    EXPECT_EQ(rig.out->switches, before + 1) << "tried again";
    EXPECT_EQ(rig.out->device, "");
    EXPECT_TRUE(rig.said.isEmpty()) << "quietly";

    rig.out->hasDefault = true;  // back
    ASSERT_TRUE(rig.engine.LoadSong(song));
    pumpEvents(50);
    EXPECT_EQ(rig.out->device, "default");
    EXPECT_EQ(rig.lossShown.last(), QString()) << "the loss is over";
    EXPECT_TRUE(rig.choice->ticked(""));
    rig.out->loseDevice();
    pumpEvents(100);
    EXPECT_EQ(rig.lossShown.size(), 3) << "a second loss is told again";

    // Silence chosen: a song opened does not bring a device back.
    rig.choice->choose("none");
    const int quiet = rig.out->switches;
    ASSERT_TRUE(rig.engine.LoadSong(song));
    pumpEvents(50);
    EXPECT_EQ(rig.out->switches, quiet);
    EXPECT_EQ(rig.out->device, "");
}
