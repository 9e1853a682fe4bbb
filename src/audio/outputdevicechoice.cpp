#include "outputdevicechoice.h"

#include "audiooutput.h"
#include "playbackengine.h"

#include <QPointer>

OutputDeviceChoice::OutputDeviceChoice(PlaybackEngine& engine, QString& stored, QObject* parent)
    : QObject(parent), engine_(engine), stored_(stored) {
    connect(&engine_, &PlaybackEngine::songLoadedChanged, this, &OutputDeviceChoice::songLoaded);
    watchOutput();
}

SwitchableOutput* OutputDeviceChoice::output() const { return dynamic_cast<SwitchableOutput*>(engine_.output()); }

bool OutputDeviceChoice::ticked(const QString& key) const {
    // A lost device plays nothing: it is not ticked while the loss lasts.
    const SwitchableOutput* out = output();
    const bool lost = out && out->deviceLost();
    return key == stored_ && !(lost && key != QLatin1String(kSilence));
}

void OutputDeviceChoice::watchOutput() {
    SwitchableOutput* out = output();
    if (out == watched_) return;
    watched_ = out;
    lostTold_ = false;
    if (!out) return;
    QPointer<OutputDeviceChoice> self(this);
    // Called on the output's own thread: the message is shown on ours.
    out->onDeviceLost = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (!self || self->lostTold_) return;
                self->lostTold_ = true;
                const QString message = QStringLiteral(
                    "Устройство вывода недоступно: звук выключен, воспроизведение идёт дальше без звука.");
                if (self->showLoss)
                    self->showLoss(message);
                else if (self->say)
                    self->say(message);
            },
            Qt::QueuedConnection);
    };
}

void OutputDeviceChoice::lossOver() {
    // A device playing again (or silence chosen) ends the loss told before.
    if (showLoss) showLoss(QString());
}

QString OutputDeviceChoice::openStored() {
    SwitchableOutput* out = output();
    if (!out) return {};
    const QString want = stored_;
    if (want == QLatin1String(kSilence)) {
        out->switchTo({}, true);
        lossOver();
        return {};
    }
    if (out->switchTo(want.toStdString())) {
        lostTold_ = false;  // a later loss is told again
        lossOver();
        return {};
    }
    if (!want.isEmpty() && out->switchTo({})) {
        lostTold_ = false;
        lossOver();
        return QStringLiteral("Устройство вывода «%1» не найдено: звук идёт на устройство по умолчанию.").arg(want);
    }
    return want.isEmpty() ? QStringLiteral("Устройство вывода не найдено: звук выключен.")
                          : QStringLiteral("Устройство вывода «%1» не найдено: звук выключен.").arg(want);
}

void OutputDeviceChoice::applyStored() {
    SwitchableOutput* out = output();
    if (!out) return;
    const QString want = stored_;
    // The output opened the default device already; nothing to do when that is the choice.
    const bool asChosen = want == QLatin1String(kSilence)
                              ? !out->onDevice()
                              : out->onDevice() && (want.isEmpty() || QString::fromStdString(out->deviceKey()) == want);
    if (asChosen) return;
    const QString message = openStored();
    if (!message.isEmpty() && say) say(message);
}

void OutputDeviceChoice::choose(const QString& key) {
    stored_ = key;
    const QString message = openStored();
    if (!message.isEmpty() && say) say(message);
}

void OutputDeviceChoice::songLoaded(bool loaded) {
    watchOutput();
    SwitchableOutput* out = output();
    // A server or card that appeared since is used from the next song opened.
    if (!loaded || !out || out->onDevice() || stored_ == QLatin1String(kSilence)) return;
    openStored();  // quiet: the author was told when the device went missing
}
