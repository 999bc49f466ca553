#include "cli/PrinterRoster.h"

#include <QFile>

#include "cli/Console.h"
#include "usb/PrinterChoice.h"
#include "usb/PrinterSession.h"
#include "usb/UsbIds.h"

QString RosterEntry::Label() const {
    return QFile::decodeName(printer.node);
}

namespace {

// The printer `choice` names: by node, path or USB serial number among those found, or else by
// the serial number in its identity, which means opening the printers to ask.
RosterEntry EntryFor(const PrinterContext& printers, const QList<UsbPrinterInfo>& found,
                     const QByteArray& choice) {
    RosterEntry entry;
    if (const UsbPrinterInfo* named = ChoosePrinter(found, choice)) {
        entry.printer = *named;
        return entry;
    }
    PrinterSession session(printers, choice);
    if (session.Open()) {
        entry.printer = session.Printer();
        return entry;
    }
    entry.printer.node = choice;
    entry.failure = session.Failure();
    return entry;
}

}  // namespace

PrinterRoster ChooseRoster(const PrinterContext& printers, const QList<QByteArray>& choices,
                           bool oursOnly) {
    PrinterRoster roster;
    const QList<UsbPrinterInfo> found = FindUsbPrinterInfos(printers.access);
    roster.noneFound = found.isEmpty();
    if (choices.isEmpty()) {
        for (const UsbPrinterInfo& printer : found) {
            if (!oursOnly || IsAcceptedVendorPath(printer.path))
                roster.entries.append(RosterEntry{printer, {}});
        }
        return roster;
    }
    for (const QByteArray& choice : choices) {
        RosterEntry entry = EntryFor(printers, found, choice);
        bool twice = false;
        for (const RosterEntry& earlier : roster.entries)
            twice = twice || (!entry.failure && !earlier.failure &&
                              earlier.printer.path == entry.printer.path);
        if (twice) {
            PrintNote(QStringLiteral("--printer %1 names %2 again: it is taken once")
                          .arg(QString::fromLocal8Bit(choice), entry.Label()));
            continue;
        }
        roster.entries.append(entry);
    }
    return roster;
}
