#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Lists the USB printer interfaces present: a description and a device path per interface. First
// those with a printer node, in device-number order; then the printers of our two vendors that are
// plugged in but have no node, in bus order. The path names the node to open, or "usb:" and the
// USB device's sysfs name ("usb:1-4") for a printer without one, and carries "vid_xxxx" and
// "pid_xxxx". Roots come from KORVEX_SYSFS_ROOT and KORVEX_DEV_ROOT when set (tests, demo printer).
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths);
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths,
                     const QString& sysfsRoot, const QString& devRoot);

// Whether a printer can be opened, and if not what stands in the way.
enum class UsbPrinterState {
    Node,      // the kernel's printer driver gives it a node: it can be opened
    Held,      // another program holds its printer interface through libusb (or another driver)
    NoDriver,  // its printer interface is free: the kernel's printer driver is not loaded
    NoAccess,  // no node, and this user may not open its USB device node either
};

// The word `list` shows for a state: "node", "held", "no-driver", "no-access".
QString StateName(UsbPrinterState state);

// The prefix of the path of a printer that has no printer node.
inline constexpr char kUsbDevicePathPrefix[] = "usb:";

// One printer interface as discovery found it, with what the USB device tells about itself.
struct UsbPrinterInfo {
    QByteArray path;         // the device path: node, '#', USB ids (see FindUsbPrinters)
    QByteArray description;  // the description entry FindUsbPrinters gives
    QByteArray node;         // the device node to open, e.g. "/dev/usb/lp0"; "usb:1-4" without
    UsbPrinterState state = UsbPrinterState::Node;
    QByteArray vendorId;  // four lower-case hexadecimal digits
    QByteArray productId;
    QByteArray serial;   // the USB serial number; empty when the device has none
    QByteArray product;  // the USB product text; empty when missing or unreadable
};

// The same interfaces as FindUsbPrinters, in the same order, with their USB details. Empty when
// there is no USB printer driver (or no sysfs); a failure to list them throws CommandError.
QList<UsbPrinterInfo> FindUsbPrinterInfos();
QList<UsbPrinterInfo> FindUsbPrinterInfos(const QString& sysfsRoot, const QString& devRoot);

// Why the printer at a "usb:" path cannot be opened, as one line naming the cause and the next
// step, with an error number for its kind: EBUSY (held), EACCES (no access), ENODEV (no driver,
// or gone). Looked at afresh, since the other program may have let go meanwhile.
struct UsbObstacle {
    QString text;
    int error = 0;
};
UsbObstacle UsbDeviceObstacle(const QByteArray& path);

// Whether `choice` names this printer: its node ("/dev/usb/lp1"), its whole device path, or its
// USB serial number (exactly, letter case included).
bool IsChosenPrinter(const UsbPrinterInfo& printer, const QByteArray& choice);

// The printer a command works with: the first one `choice` names, or the first one found when
// `choice` is empty. Null when none fits.
const UsbPrinterInfo* ChoosePrinter(const QList<UsbPrinterInfo>& printers,
                                    const QByteArray& choice);
