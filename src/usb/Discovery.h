#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "usb/DeviceHolder.h"

// Lists the USB printer interfaces present: a description (UTF-8, see UsbPrinterInfo) and a
// device path per interface. First those with a printer node, in device-number order; then the
// printers of our two vendors that are plugged in but have no node, in bus order. The path names
// the node to open, or "usb:" and the USB device's sysfs name ("usb:1-4") for a printer without
// one, and carries "vid_xxxx" and "pid_xxxx". Roots come from KORVEX_SYSFS_ROOT and KORVEX_DEV_ROOT
// when set (tests, demo printer).
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths);
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths,
                     const QString& sysfsRoot, const QString& devRoot);

// Whether a printer can be opened, how, and if not what stands in the way.
enum class UsbPrinterState {
    Node,      // the kernel's printer driver gives it a node: it can be opened
    Libusb,    // no node, its printer interface is free: it is opened through libusb
    Held,      // another program holds its printer interface through libusb (or another driver)
    NoAccess,  // no node, and this user may not open its USB device node either
    NoDriver,  // no node, and no USB device node to reach it by (no printer driver, a container)
};

// The word `list` shows for a state: "node", "libusb", "held", "no-access", "no-driver".
QString StateName(UsbPrinterState state);

// The prefix of the path of a printer that has no printer node.
inline constexpr char kUsbDevicePathPrefix[] = "usb:";

// One printer interface as discovery found it, with what the USB device tells about itself.
// The USB strings (serial, product, and the product text inside the description) are the exact
// bytes the kernel shows in sysfs, which is UTF-8: turn them into text with QString::fromUtf8,
// never one byte per character, or "ÿ" shows as "Ã¿". Kept as bytes so that a serial number
// compares byte for byte with a UTF-8 command-line argument.
struct UsbPrinterInfo {
    QByteArray path;         // the device path: node, '#', USB ids (see FindUsbPrinters)
    QByteArray description;  // the description entry FindUsbPrinters gives (UTF-8)
    QByteArray node;         // the device node to open, e.g. "/dev/usb/lp0"; "usb:1-4" without
    UsbPrinterState state = UsbPrinterState::Node;
    QByteArray vendorId;  // four lower-case hexadecimal digits
    QByteArray productId;
    QByteArray serial;   // the USB serial number (UTF-8); empty when the device has none
    QByteArray product;  // the USB product text (UTF-8); empty when missing or unreadable
};

// The same interfaces as FindUsbPrinters, in the same order, with their USB details. Empty when
// there is no USB printer driver (or no sysfs); a failure to list them throws CommandError.
QList<UsbPrinterInfo> FindUsbPrinterInfos();
QList<UsbPrinterInfo> FindUsbPrinterInfos(const QString& sysfsRoot, const QString& devRoot);

// The versions above without roots list the printers of the installed way to the printers
// (usb/PrinterAccess: a recording or a replay) when there is one. This is the machine's own
// look at sysfs behind them: none when there is no printer driver (or no sysfs).
std::optional<QList<UsbPrinterInfo>> DiscoverUsbPrinters();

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

// Whether `choice` names this printer: its node ("/dev/usb/lp1"), its whole device path, or its
// USB serial number (exactly, byte for byte, letter case included). A choice that is a path to
// an existing file also names the printer whose node leads to the same file, so a symbolic
// link to the node (or a path through one) chooses it; a choice that leads nowhere is only
// compared as it is.
bool IsChosenPrinter(const UsbPrinterInfo& printer, const QByteArray& choice);

// The printer a command works with: the first one `choice` names, or, when `choice` is empty,
// the first one of ours found (the first one found when none is ours). Null when none fits.
const UsbPrinterInfo* ChoosePrinter(const QList<UsbPrinterInfo>& printers,
                                    const QByteArray& choice);
