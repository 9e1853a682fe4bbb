/*
 * Rebuilds the output-device submenu from PortAudio's current device list each time the menu is
 * about to show, with items checked as the choice object reports. Each item carries its device
 * key, and triggering it passes that key to the choice object. The default device is the empty key
 * and silence is OutputDeviceChoice::kSilence.
 */
#include "outputdevicemenu.h"

#include "audiooutput.h"
#include "outputdevicechoice.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

OutputDeviceMenu::OutputDeviceMenu(QMenu& devices, OutputDeviceChoice& choice, QObject* parent)
    : QObject(parent), devices_(&devices), choice_(choice) {
    // Listing asks PortAudio to probe every host API: only when the menu opens.
    connect(devices_, &QMenu::aboutToShow, this, &OutputDeviceMenu::refresh);
}

void OutputDeviceMenu::refresh() {
    devices_->clear();
    // Putting every item in one group makes the checks exclusive, so only one device shows as
    // chosen.
    auto* group = new QActionGroup(devices_);
    const QString chosen = choice_.chosen();
    auto add = [&](const QString& caption, const QString& key) {
        QAction* a = devices_->addAction(caption);
        a->setCheckable(true);
        a->setChecked(choice_.ticked(key));
        a->setData(key);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, key] { choice_.choose(key); });
    };
    add(QStringLiteral("По умолчанию"), QString());
    // A chosen device that is not there now stays listed (and marked).
    const QString silence = QString::fromLatin1(OutputDeviceChoice::kSilence);
    // The default and silence have fixed items of their own, so they count as listed from the
    // start.
    bool chosenListed = chosen.isEmpty() || chosen == silence;
    for (const OutputDevice& d : listOutputDevices()) {
        const QString key = QString::fromStdString(d.key());
        chosenListed = chosenListed || key == chosen;
        add(key, key);
    }
    // A device chosen earlier but not reported now, such as one unplugged, is still shown with "
    // (нет)" after its key so it stays visible and selectable.
    if (!chosenListed) add(chosen + QStringLiteral(" (нет)"), chosen);
    devices_->addSeparator();
    add(QStringLiteral("Без звука"), silence);
}
