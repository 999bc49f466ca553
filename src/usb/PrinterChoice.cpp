#include "usb/PrinterChoice.h"

#include <QFile>
#include <QFileInfo>

#include "usb/UsbIds.h"

namespace {

// The file a choice or a node leads to, every symbolic link followed; empty when it leads
// nowhere, and for a printer without a node, whose "usb:" name is no file.
QString CanonicalNode(const QByteArray& path) {
    if (path.isEmpty() || path.startsWith(kUsbDevicePathPrefix))
        return {};
    return QFileInfo(QFile::decodeName(path)).canonicalFilePath();
}

bool IsChosen(const UsbPrinterInfo& printer, const QByteArray& choice, const QString& resolved) {
    if (choice.isEmpty())
        return false;
    if (choice == printer.node || choice == printer.path || choice == printer.serial)
        return true;
    return !resolved.isEmpty() && resolved == CanonicalNode(printer.node);
}

}  // namespace

bool IsChosenPrinter(const UsbPrinterInfo& printer, const QByteArray& choice) {
    return IsChosen(printer, choice, CanonicalNode(choice));
}

const UsbPrinterInfo* ChoosePrinter(const QList<UsbPrinterInfo>& printers,
                                    const QByteArray& choice) {
    if (choice.isEmpty()) {
        // A printer of another make (a label printer, a scanner) that sorts first never hides
        // ours: the first of ours, and only without one of ours the first one found.
        for (const UsbPrinterInfo& printer : printers) {
            if (IsAcceptedVendorPath(printer.path))
                return &printer;
        }
        return printers.isEmpty() ? nullptr : &printers.first();
    }
    const QString resolved = CanonicalNode(choice);
    for (const UsbPrinterInfo& printer : printers) {
        if (IsChosen(printer, choice, resolved))
            return &printer;
    }
    return nullptr;
}