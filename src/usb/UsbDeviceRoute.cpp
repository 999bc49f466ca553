#include "usb/UsbDeviceRoute.h"

#include <QFile>
#include <cerrno>

#include "core/Errors.h"

namespace {

QString NameOf(const QByteArray& node) {
    return QFile::decodeName(node);
}

// The line that says what keeps a printer without a node from being opened.
UsbObstacle ObstacleOf(const NodelessPrinter& printer) {
    switch (printer.info.state) {
        case UsbPrinterState::Held:
            if (printer.driver == QLatin1StringView("usbfs")) {
                return HeldThroughLibusb(printer.info.node,
                                         FindDeviceHolder(QFile::encodeName(printer.usbNode)));
            }
            return {QStringLiteral("The printer %1 is held by the driver \"%2\" instead of the "
                                   "kernel's USB printer driver: unbind it for the upgrade, then "
                                   "try again.")
                        .arg(NameOf(printer.info.node), printer.driver),
                    EBUSY};
        case UsbPrinterState::NoAccess:
            return NoAccessToUsbDevice(printer.info.node, QFile::encodeName(printer.usbNode));
        case UsbPrinterState::NoDriver:
        case UsbPrinterState::Libusb:
        case UsbPrinterState::Node:
            break;
    }
    return {QStringLiteral("The printer %1 has no printer device node, and its USB device node %2 "
                           "is missing: load the kernel's USB printer driver (sudo modprobe "
                           "usblp), or give this system the USB devices (/dev/bus/usb), then try "
                           "again.")
                .arg(NameOf(printer.info.node),
                     printer.usbNode.isEmpty() ? QStringLiteral("(unknown)") : printer.usbNode),
            ENODEV};
}

}  // namespace

UsbObstacle HeldThroughLibusb(const QByteArray& node, const std::optional<DeviceHolder>& holder) {
    if (!holder) {
        return {QStringLiteral("The printer %1 is held by another program through libusb (usually "
                               "ipp-usb or the print system's usb backend): stop it for the "
                               "upgrade (sudo systemctl stop ipp-usb cups), then try again.")
                    .arg(NameOf(node)),
                EBUSY};
    }
    // Stopping the print services only helps when they are the holder; another program, such
    // as a second run of this tool in the middle of an upgrade, is waited for or closed.
    const QString advice =
        holder->name.isEmpty() || IsPrintService(*holder)
            ? QStringLiteral("stop it for the upgrade (sudo systemctl stop ipp-usb cups)")
            : QStringLiteral("close it or wait for it to finish");
    return {QStringLiteral("The printer %1 is held by another program through libusb (%2): %3, "
                           "then try again.")
                .arg(NameOf(node), HolderText(*holder), advice),
            EBUSY};
}

UsbObstacle NoAccessToUsbDevice(const QByteArray& node, const QByteArray& usbNode) {
    return {QStringLiteral("The printer %1 has no printer device node, and this user has no "
                           "access to its USB device %2: install the udev rule shipped with the "
                           "program, unplug the printer and plug it in again.")
                .arg(NameOf(node), QFile::decodeName(usbNode)),
            EACCES};
}

UsbDeviceRoute FindUsbDeviceRoute(const QByteArray& path) {
    QByteArray node = path;
    if (const qsizetype mark = node.indexOf('#'); mark >= 0)
        node.truncate(mark);
    UsbDeviceRoute route;
    std::optional<QList<NodelessPrinter>> printers;
    try {
        printers = DiscoverNodelessPrinters();
    } catch (const CommandError& error) {
        route.obstacle = {error.Text(), EIO};
        return route;
    }
    if (printers) {
        for (const NodelessPrinter& printer : *printers) {
            if (printer.info.node != node)
                continue;
            route.state = printer.info.state;
            route.usbNode = QFile::encodeName(printer.usbNode);
            if (route.state != UsbPrinterState::Libusb)
                route.obstacle = ObstacleOf(printer);
            return route;
        }
    }
    route.obstacle = {QStringLiteral("The printer %1 is no longer there without a printer device "
                                     "node: look for the printer again.")
                          .arg(NameOf(node)),
                      ENODEV};
    return route;
}
