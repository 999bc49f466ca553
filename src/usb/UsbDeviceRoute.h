#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "usb/DeviceHolder.h"
#include "usb/Discovery.h"

// A printer without a printer node ("usb:" path): how the connection reaches it, and when it
// cannot, what stands in the way (who holds it, a missing permission or driver) as the one line
// the technician reads.

// Why the printer at a "usb:" path cannot be opened, as one line naming the cause and the next
// step, with an error number for its kind: EBUSY (held), EACCES (no access), ENODEV (no driver,
// or gone).
struct UsbObstacle {
    QString text;
    int error = 0;
};

// How to reach the printer at a "usb:" path, looked at afresh (the program holding it may have
// let go meanwhile): its state, its USB device node (<dev>/bus/usb/BBB/DDD) when it is reached
// through libusb, and otherwise what stands in the way.
struct UsbDeviceRoute {
    UsbPrinterState state = UsbPrinterState::NoDriver;
    QByteArray usbNode;
    UsbObstacle obstacle;
};
UsbDeviceRoute FindUsbDeviceRoute(const QByteArray& path);

// The line for a printer whose interface is held through libusb, naming the program that has
// its USB device open when one is seen (FindDeviceHolder on its USB device node).
UsbObstacle HeldThroughLibusb(const QByteArray& node, const std::optional<DeviceHolder>& holder);
// The line for a printer whose USB device node this user may not open.
UsbObstacle NoAccessToUsbDevice(const QByteArray& node, const QByteArray& usbNode);
