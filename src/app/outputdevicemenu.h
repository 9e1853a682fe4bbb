#pragma once
// "Настройки → Устройство вывода": PortAudio's output devices (host API and
// name) and "Без звука". The choice is kept by name in Settings::OutputDevice
// and applied at once; a stored device that is missing falls back to the
// default device, then to silence, with one message. When the device is lost
// while playing (its server died) the author is told once in the status bar,
// and the lost device is no longer ticked.
// A song opened while the output is silent against the author's choice tries
// the device again.
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class PlaybackEngine;
class PortAudioOutput;
struct Settings;

class OutputDeviceMenu : public QObject {
    Q_OBJECT
public:
    // Settings::OutputDevice value of "Без звука" (empty: the default device).
    static constexpr const char *kSilence = "none";

    // Turns the menu bar's "Настройки" command into a menu holding that
    // command and the device list. `say` shows a message in the status bar.
    OutputDeviceMenu(QMenuBar *bar, QAction *settingsAction, PlaybackEngine *engine, Settings *settings,
                     std::function<void(const QString &)> say, QObject *parent);

    // Builds the menu and puts the output on the stored choice.
    static OutputDeviceMenu *install(QMenuBar *bar, QAction *settingsAction, PlaybackEngine *engine,
                                     Settings *settings, std::function<void(const QString &)> say,
                                     QObject *parent);

    QMenu *devicesMenu() const { return devices_; }
    // Lists the devices again (done each time the menu opens).
    void refresh();
    // Puts the engine's output on the stored choice (at start).
    void applyStored();
    // The author's choice: a device key, kSilence, or empty for the default.
    void choose(const QString &key);
    // Where the loss of the device is told while it lasts (a status-bar
    // label of its own, which a menu's hints do not replace); an empty text
    // once a device plays again. Unset: the loss is said like other messages.
    std::function<void(const QString &)> showLoss;

private:
    PortAudioOutput *output() const;
    void watchOutput();
    void songLoaded(bool loaded);
    // Opens the stored choice; returns the message for the author (empty when it opened as chosen).
    QString openStored();

    PlaybackEngine *engine_;
    Settings *settings_;
    std::function<void(const QString &)> say_;
    QMenu *devices_ = nullptr;
    PortAudioOutput *watched_ = nullptr;
    bool lostTold_ = false;
};
