#pragma once
// The author's output device: the stored choice (a device by its key, the
// default device, or silence) is applied at once; a stored device that is
// missing falls back to the default device, then to silence, with one
// message. When the device is lost while playing (its server died) the
// author is told once while the loss lasts. A song opened while the output is
// silent against the author's choice tries the device again.
// No widgets: "Настройки → Устройство вывода" lists the devices and calls choose().
#include <QObject>
#include <QString>

#include <functional>

class PlaybackEngine;
class SwitchableOutput;

class OutputDeviceChoice : public QObject {
    Q_OBJECT
public:
    // The stored value of "Без звука" (empty: the default device).
    static constexpr const char* kSilence = "none";

    // `stored` is the setting that remembers the choice; it outlives this object.
    OutputDeviceChoice(PlaybackEngine& engine, QString& stored, QObject* parent = nullptr);

    // A message for the author.
    std::function<void(const QString&)> say;
    // Where the loss of the device is told while it lasts; an empty text once
    // a device plays again. Unset: the loss is said like other messages.
    std::function<void(const QString&)> showLoss;

    // Puts the engine's output on the stored choice (at start); says what could not be opened.
    void applyStored();
    // The author's choice: a device key, kSilence, or empty for the default. Remembered and applied at once.
    void choose(const QString& key);
    const QString& chosen() const { return stored_; }
    // Whether the menu ticks `key`: the choice, unless its device is lost.
    bool ticked(const QString& key) const;

private:
    SwitchableOutput* output() const;
    // Follows the engine's output (its loss is told afresh for a new one).
    void watchOutput();
    void songLoaded(bool loaded);
    // Opens the stored choice; returns the message for the author (empty when it opened as chosen).
    QString openStored();
    void lossOver();

    PlaybackEngine& engine_;
    QString& stored_;
    SwitchableOutput* watched_ = nullptr;
    bool lostTold_ = false;
};
