#include "recording/RecordingAccess.h"

#include <QJsonArray>

#include "core/Errors.h"
#include "recording/RecordingLink.h"
#include "usb/DeviceIo.h"

std::optional<QList<UsbPrinterInfo>> RecordingAccess::FindPrinters() {
    std::optional<QList<UsbPrinterInfo>> printers;
    try {
        printers = DiscoverUsbPrinters();
    } catch (const CommandError& error) {
        file_->WriteEvent("discover", JsonLine().Add("error", error.Text()));
        throw;
    }
    // No value and an empty list are kept apart: the first is noted as "noDriver", the second as
    // an empty "printers" array.
    if (!printers) {
        file_->WriteEvent("discover", JsonLine().Add("noDriver", true));
        return printers;
    }
    QJsonArray found;
    for (const UsbPrinterInfo& printer : *printers) found.append(JsonOfPrinter(printer));
    file_->WriteEvent("discover", JsonLine().Add("printers", found));
    return printers;
}

std::unique_ptr<PrinterLink> RecordingAccess::OpenPrinter(const QByteArray& path,
                                                          const RunContext& context,
                                                          PrinterFailure& failure) {
    std::unique_ptr<PrinterLink> link = OpenMachineDevice(path, context, failure);
    JsonLine fields;
    fields.Add("path", QString::fromUtf8(path));
    if (!link) {
        file_->WriteEvent("open", fields.Add("failure", JsonOfFailure(failure)));
        return nullptr;
    }
    const int number = file_->NextLinkNumber();
    // The writes the sender made on it: a replay makes the same, so its blocks fall as recorded.
    fields.Add("link", number);
    if (const qsizetype largest = link->LargestBlockWrite(); largest > 0)
        fields.Add("largestWrite", qint64(largest));
    file_->WriteEvent("open", fields);
    return std::make_unique<RecordingLink>(std::move(link), *file_, number);
}
