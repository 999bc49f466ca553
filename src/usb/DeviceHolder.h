#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Which program keeps a printer busy: the technician is told whom to close or wait for instead
// of guessing (another run of our own command-line program needs no print service stopped).

// A process that has a device open.
struct DeviceHolder {
    qint64 pid = 0;
    QString name;  // its command name (/proc/PID/comm); empty when it cannot be read
};

// The first other process (lowest process number) that has `node`, or the very file `node`
// leads to, open; nothing when none is seen. Processes whose open files this user may not look
// at (another user's, without root) are passed over, so "nothing" may also mean "not visible".
// `procRoot` is where the process tree is mounted; tests point it at a fake one.
std::optional<DeviceHolder> FindDeviceHolder(const QByteArray& node,
                                             const QString& procRoot = QStringLiteral("/proc"));

// Whether the holder is the IPP-over-USB daemon or part of the print system (its scheduler or
// its usb backend): stopping those two services is then the cure.
bool IsPrintService(const DeviceHolder& holder);

// "korvex-firmware, process 1234", or "process 1234" when its name is unknown.
QString HolderText(const DeviceHolder& holder);
