#pragma once
// "Настройки → Устройство вывода": PortAudio's output devices (host API and
// name) and "Без звука", listed each time the menu opens, the author's choice
// ticked. Choosing an item hands it to the OutputDeviceChoice, which keeps it
// and falls back when the device is missing.
#include <QObject>

class OutputDeviceChoice;
class QMenu;

class OutputDeviceMenu : public QObject {
    Q_OBJECT
public:
    // Fills `devices` (the "Устройство вывода" submenu) when it opens.
    OutputDeviceMenu(QMenu& devices, OutputDeviceChoice& choice, QObject* parent);

    QMenu* devicesMenu() const { return devices_; }
    // Lists the devices again (done each time the menu opens).
    void refresh();

private:
    QMenu* devices_;
    OutputDeviceChoice& choice_;
};
