#include "outputdevicemenu.h"

#include "audiooutput.h"
#include "playbackengine.h"
#include "settings.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {
QString silenceCaption() { return QStringLiteral("Без звука"); }
} // namespace

OutputDeviceMenu::OutputDeviceMenu(QMenuBar *bar, QAction *settingsAction, PlaybackEngine *engine,
                                   Settings *settings, std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), engine_(engine), settings_(settings), say_(std::move(say)) {
    // "Настройки" becomes a menu holding the dialog's command; when another
    // part of the window has made it a menu already, the devices join it.
    QMenu *menu = nullptr;
    for (QAction *a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(settingsAction)) menu = a->menu();
    if (!menu) {
        menu = new QMenu(QStringLiteral("Настройки"), bar);
        bar->insertMenu(settingsAction, menu);
        bar->removeAction(settingsAction);
        settingsAction->setText(QStringLiteral("Настройки…"));
        menu->addAction(settingsAction);
    }
    devices_ = menu->addMenu(QStringLiteral("Устройство вывода"));
    // Listing asks PortAudio to probe every host API: only when the menu opens.
    connect(devices_, &QMenu::aboutToShow, this, &OutputDeviceMenu::refresh);
    connect(engine_, &PlaybackEngine::songLoadedChanged, this, &OutputDeviceMenu::songLoaded);
    watchOutput();
}

OutputDeviceMenu *OutputDeviceMenu::install(QMenuBar *bar, QAction *settingsAction, PlaybackEngine *engine,
                                           Settings *settings, std::function<void(const QString &)> say,
                                           QObject *parent) {
    auto *m = new OutputDeviceMenu(bar, settingsAction, engine, settings, std::move(say), parent);
    m->applyStored();
    return m;
}

PortAudioOutput *OutputDeviceMenu::output() const {
    return engine_ ? dynamic_cast<PortAudioOutput *>(engine_->output()) : nullptr;
}

void OutputDeviceMenu::refresh() {
    devices_->clear();
    auto *group = new QActionGroup(devices_);
    const QString chosen = settings_->OutputDevice;
    // A lost device plays nothing: it is not ticked while the loss lasts.
    const PortAudioOutput *out = output();
    const bool lost = out && out->deviceLost();
    auto add = [&](const QString &caption, const QString &key) {
        QAction *a = devices_->addAction(caption);
        a->setCheckable(true);
        a->setChecked(key == chosen && !(lost && key != QLatin1String(kSilence)));
        a->setData(key);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, key] { choose(key); });
    };
    add(QStringLiteral("По умолчанию"), QString());
    // A chosen device that is not there now stays listed (and marked).
    bool chosenListed = chosen.isEmpty() || chosen == QLatin1String(kSilence);
    for (const OutputDevice &d : listOutputDevices()) {
        const QString key = QString::fromStdString(d.key());
        chosenListed = chosenListed || key == chosen;
        add(key, key);
    }
    if (!chosenListed)
        add(chosen + QStringLiteral(" (нет)"), chosen);
    devices_->addSeparator();
    add(silenceCaption(), QString::fromLatin1(kSilence));
}

void OutputDeviceMenu::watchOutput() {
    PortAudioOutput *out = output();
    if (out == watched_)
        return;
    watched_ = out;
    lostTold_ = false;
    if (!out)
        return;
    QPointer<OutputDeviceMenu> self(this);
    // Called on the output's own thread: the message is shown on ours.
    out->onDeviceLost = [self] {
        QMetaObject::invokeMethod(self.data(), [self] {
            if (!self || self->lostTold_)
                return;
            self->lostTold_ = true;
            const QString message =
                QStringLiteral("Устройство вывода недоступно: звук выключен, воспроизведение идёт дальше без звука.");
            if (self->showLoss)
                self->showLoss(message);
            else
                self->say_(message);
        }, Qt::QueuedConnection);
    };
}

QString OutputDeviceMenu::openStored() {
    PortAudioOutput *out = output();
    if (!out)
        return {};
    const QString want = settings_->OutputDevice;
    // A device playing again (or silence chosen) ends the loss told before.
    const auto lossOver = [this] {
        if (showLoss)
            showLoss(QString());
    };
    if (want == QLatin1String(kSilence)) {
        out->switchTo({}, true);
        lossOver();
        return {};
    }
    if (out->switchTo(want.toStdString())) {
        lostTold_ = false; // a later loss is told again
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

void OutputDeviceMenu::applyStored() {
    PortAudioOutput *out = output();
    if (!out)
        return;
    const QString want = settings_->OutputDevice;
    // The output opened the default device already; nothing to do when that is the choice.
    const bool asChosen = want == QLatin1String(kSilence)
                              ? !out->onDevice()
                              : out->onDevice() && (want.isEmpty() || QString::fromStdString(out->deviceKey()) == want);
    if (asChosen)
        return;
    const QString message = openStored();
    if (!message.isEmpty())
        say_(message);
}

void OutputDeviceMenu::choose(const QString &key) {
    settings_->OutputDevice = key;
    const QString message = openStored();
    if (!message.isEmpty())
        say_(message);
}

void OutputDeviceMenu::songLoaded(bool loaded) {
    PortAudioOutput *out = output();
    watchOutput();
    // A server or card that appeared since is used from the next song opened.
    if (!loaded || !out || out->onDevice() || settings_->OutputDevice == QLatin1String(kSilence))
        return;
    openStored(); // quiet: the author was told when the device went missing
}
