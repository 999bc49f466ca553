#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

class PrinterAccess;

// Lists the USB printer interfaces present: a description (UTF-8, see UsbPrinterInfo) and a
// device path per interface. First those with a printer node, in device-number order; then the
// printers of our two vendors that are plugged in but have no node, in bus order. The path names
// the node to open, or "usb:" and the USB device's sysfs name ("usb:1-4") for a printer without
// one, and carries "vid_xxxx" and "pid_xxxx". Roots come from KORVEX_SYSFS_ROOT and KORVEX_DEV_ROOT
// when set (tests, demo printer). Without roots: the printers `access` finds.
void FindUsbPrinters(PrinterAccess& access, QList<QByteArray>& descriptions,
                     QList<QByteArray>& paths);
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
QList<UsbPrinterInfo> FindUsbPrinterInfos(PrinterAccess& access);
QList<UsbPrinterInfo> FindUsbPrinterInfos(const QString& sysfsRoot, const QString& devRoot);

// The versions above without roots list the printers of a way to the printers
// (usb/PrinterAccess: the machine's own, a recording or a replay). This is the machine's own
// look at sysfs: none when there is no printer driver (or no sysfs).
std::optional<QList<UsbPrinterInfo>> DiscoverUsbPrinters();

// A printer of our vendors plugged in without a printer node, as the machine's own look at the
// USB devices (bus/usb/devices) finds it: what is needed to reach it, or to say why it cannot be.
struct NodelessPrinter {
    UsbPrinterInfo info;
    QString driver;             // the driver holding the printer interface; empty when it is free
    QString usbNode;            // its USB device node, empty when unknown
    std::pair<int, int> order;  // bus and device number
};

// The printers without a node among those DiscoverUsbPrinters lists, in the same order; none when
// there is no USB bus in sysfs. A failure to list them throws CommandError.
std::optional<QList<NodelessPrinter>> DiscoverNodelessPrinters();
