// "Настройки → Устройство вывода" and the device choice behind it on a private JACK server.
#include "audiofixtures.h"
#include "audiooutput.h"
#include "jackharness.h"
#include "outputdevicechoice.h"
#include "outputdevicemenu.h"
#include "playbackengine.h"
#include "settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const QString kJack = QStringLiteral("JACK Audio Connection Kit: system");

// The device menu, an engine on a PortAudio output (silent until a device
// opens) and the messages the author was shown.
struct Rig {
    QMenu devices;
    PlaybackEngine engine;
    PortAudioOutput* out = nullptr;
    Settings settings;
    QStringList said;
    std::unique_ptr<OutputDeviceChoice> choice;
    std::unique_ptr<OutputDeviceMenu> menu;

    explicit Rig(const QString& stored, bool openDefault) {
        auto o = std::make_unique<PortAudioOutput>();
        if (openDefault) o->open();
        out = o.get();
        engine.PlayerInit(std::move(o));
        settings.OutputDevice = stored;
        choice = std::make_unique<OutputDeviceChoice>(engine, settings.OutputDevice);
        choice->say = [this](const QString& m) { said << m; };
        menu = std::make_unique<OutputDeviceMenu>(devices, *choice, nullptr);
        choice->applyStored();
    }
    QStringList captions() {
        menu->refresh();
        QStringList out;
        for (QAction* a : menu->devicesMenu()->actions())
            if (!a->isSeparator()) out << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
        return out;
    }
};

QByteArray aSong(const QTemporaryDir& dir) {
    const QString path = dir.filePath("song.wav");
    fixtures::writeFloatWav(path, 44100, fixtures::musicSignal(0.3));
    return fixtures::readFile(path);
}

// Runs the event loop for a while: the output's messages arrive queued.
void pumpEvents(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#define START_JACK_OR_SKIP(server)                                                                         \
    do {                                                                                                   \
        std::string why_;                                                                                  \
        if (!(server).start(512, &why_)) GTEST_SKIP() << "no JACK server could be started here: " << why_; \
    } while (0)

}  // namespace

TEST(OutputDeviceMenu, ListsDevicesAndAppliesTheChoiceAtOnce) {
    jackrig::JackServer server;
    START_JACK_OR_SKIP(server);
    Rig rig(QString(), true);
    EXPECT_EQ(rig.captions(), (QStringList{"По умолчанию *", kJack, "Без звука"}));
    EXPECT_TRUE(rig.said.isEmpty());

    struct Step {
        QString choice;
        const char* outputName;
        QString checked;
    } steps[] = {
        {"none", "silent", "Без звука *"}, {kJack, "portaudio", kJack + " *"}, {"", "portaudio", "По умолчанию *"}};
    for (const Step& s : steps) {
        // Chosen in the menu, as the author does.
        rig.captions();
        QAction* item = nullptr;
        for (QAction* a : rig.devices.actions())
            if (!a->isSeparator() && a->data().toString() == s.choice) item = a;
        ASSERT_NE(item, nullptr) << s.choice.toStdString();
        item->trigger();
        EXPECT_STREQ(rig.engine.output()->name(), s.outputName) << s.choice.toStdString();
        EXPECT_EQ(rig.settings.OutputDevice, s.choice);
        EXPECT_TRUE(rig.captions().contains(s.checked)) << rig.captions().join('|').toStdString();
    }
    EXPECT_TRUE(rig.said.isEmpty());
}

// A stored device that is not there: the default device, then silence, with
// one message each time.
TEST(OutputDeviceMenu, MissingStoredDeviceFallsBackWithOneMessage) {
    const QString gone = QStringLiteral("ALSA: USB Audio (hw:3,0)");
    {
        jackrig::JackServer server;
        START_JACK_OR_SKIP(server);
        Rig rig(gone, true);
        EXPECT_STREQ(rig.engine.output()->name(), "portaudio");
        ASSERT_EQ(rig.said.size(), 1);
        EXPECT_TRUE(rig.said[0].contains(gone));
        EXPECT_TRUE(rig.said[0].contains(QStringLiteral("по умолчанию")));
        // Still listed, and marked, so the author sees what was chosen.
        EXPECT_TRUE(rig.captions().contains(gone + " (нет) *"));
        EXPECT_EQ(rig.settings.OutputDevice, gone);
    }
    // No server at all: silence.
    Rig rig(gone, true);
    EXPECT_STREQ(rig.engine.output()->name(), "silent");
    ASSERT_EQ(rig.said.size(), 1);
    EXPECT_TRUE(rig.said[0].contains(QStringLiteral("звук выключен")));
}

// Started without a server, the editor uses one that appears from the next
// song opened.
TEST(OutputDeviceMenu, ServerThatAppearsLaterIsUsedFromTheNextSong) {
    QTemporaryDir dir;
    const QByteArray song = aSong(dir);
    setenv("JACK_DEFAULT_SERVER", "quindo-test-not-started", 1);
    jackrig::JackServer server;  // outlives the output: a server stopped under it would count as lost
    Rig rig(QString(), true);
    EXPECT_STREQ(rig.engine.output()->name(), "silent");
    START_JACK_OR_SKIP(server);
    EXPECT_STREQ(rig.engine.output()->name(), "silent") << "nothing changes before a song is opened";
    ASSERT_TRUE(rig.engine.LoadSong(song));
    EXPECT_STREQ(rig.engine.output()->name(), "portaudio");
}

// The server dies while a song plays: the author is told once; songs opened
// while no server runs stay silent without a word, and a server started later
// plays from the next song opened (a second loss is told again).
TEST(OutputDeviceMenu, LostDeviceIsToldOnce) {
    QTemporaryDir dir;
    const QByteArray song = aSong(dir);
    jackrig::JackServer server;
    START_JACK_OR_SKIP(server);
    Rig rig(QString(), true);
    ASSERT_TRUE(rig.engine.LoadSong(song));
    rig.engine.PlaySong();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.kill();
    pumpEvents(1500);
    ASSERT_EQ(rig.said.size(), 1);
    EXPECT_TRUE(rig.said[0].contains(QStringLiteral("недоступно")));
    EXPECT_STREQ(rig.engine.output()->name(), "silent");
    // The lost device is no longer ticked.
    EXPECT_FALSE(rig.captions().join(u'|').contains(QStringLiteral(" *"))) << rig.captions().join(u'|').toStdString();
    // Opening another song does not bring the message back, nor the device.
    ASSERT_TRUE(rig.engine.LoadSong(song));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.said.size(), 1);
    EXPECT_STREQ(rig.engine.output()->name(), "silent");

    jackrig::JackServer later;
    START_JACK_OR_SKIP(later);
    EXPECT_STREQ(rig.engine.output()->name(), "silent") << "nothing changes before a song is opened";
    ASSERT_TRUE(rig.engine.LoadSong(song));
    QCoreApplication::processEvents();
    EXPECT_STREQ(rig.engine.output()->name(), "portaudio") << "the next song plays through the new server";
    EXPECT_EQ(rig.said.size(), 1);
    rig.engine.PlaySong();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    later.kill();
    pumpEvents(1500);
    EXPECT_EQ(rig.said.size(), 2) << "the second loss is told too";
    EXPECT_STREQ(rig.engine.output()->name(), "silent");
}
