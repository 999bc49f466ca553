#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Lists the USB printer interfaces present: a description and a device path per interface, in
// device-number order. The path names the node to open and carries "vid_xxxx" and "pid_xxxx".
// Roots come from KORVEX_SYSFS_ROOT and KORVEX_DEV_ROOT when set (tests, demo printer).
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths);
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths,
                     const QString& sysfsRoot, const QString& devRoot);

// One printer interface as discovery found it, with what the USB device tells about itself.
struct UsbPrinterInfo {
    QByteArray path;         // the device path: node, '#', USB ids (see FindUsbPrinters)
    QByteArray description;  // the description entry FindUsbPrinters gives
    QByteArray node;         // the device node to open, e.g. "/dev/usb/lp0"
    QByteArray vendorId;     // four lower-case hexadecimal digits
    QByteArray productId;
    QByteArray serial;   // the USB serial number; empty when the device has none
    QByteArray product;  // the USB product text; empty when missing or unreadable
};

// The same interfaces as FindUsbPrinters, in the same order, with their USB details. Empty when
// there is no USB printer driver (or no sysfs); a failure to list them throws CommandError.
QList<UsbPrinterInfo> FindUsbPrinterInfos();
QList<UsbPrinterInfo> FindUsbPrinterInfos(const QString& sysfsRoot, const QString& devRoot);

// Whether `choice` names this printer: its node ("/dev/usb/lp1"), its whole device path, or its
// USB serial number (exactly, letter case included).
bool IsChosenPrinter(const UsbPrinterInfo& printer, const QByteArray& choice);

// The printer a command works with: the first one `choice` names, or the first one found when
// `choice` is empty. Null when none fits.
const UsbPrinterInfo* ChoosePrinter(const QList<UsbPrinterInfo>& printers,
                                    const QByteArray& choice);
