// Connecting a command to its printer, and how a failed connection ends the command: each kind
// of failure its own exit status.

#include <QFile>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "usb/PrinterSession.h"

bool OpenChosenPrinter(PrinterSession& printer) {
    if (!printer.Open())
        return false;
    // Like the window, a command takes the first of our printers found unless told otherwise;
    // with several plugged in, the technician learns which one that is and how to choose another.
    const QList<UsbPrinterInfo>& found = printer.Found();
    if (!printer.Choice().isEmpty() || found.size() < 2)
        return true;
    const UsbPrinterInfo& taken = printer.Printer();
    PrintNote(QStringLiteral("%1 printers found; using %2, %3%4. Choose another with "
                             "--printer PATH|SERIAL (see \"korvex-firmware list\").")
                  .arg(found.size())
                  .arg(found.first().path == taken.path ? QStringLiteral("the first")
                                                        : QStringLiteral("the first of ours"))
                  .arg(QFile::decodeName(taken.node))
                  .arg(taken.serial.isEmpty()
                           ? QString()
                           : QStringLiteral(" (serial %1)").arg(QString::fromUtf8(taken.serial))));
    return true;
}

int ConnectFailureStatus(const PrinterSession& printer) {
    return ConnectFailureStatus(printer.Failure(), printer.Choice());
}

int ConnectFailureStatus(const PrinterFailure& failure, const QByteArray& choice) {
    // A chosen printer that is not there: the line names the printers that are.
    if (failure.kind == FailureKind::NotFound && choice.isEmpty())
        PrintLoggedFailure(QStringLiteral("no USB printer found"));
    else
        PrintLoggedFailure(failure.text);
    return ConnectFailureCode(failure);
}

int ConnectFailureCode(const PrinterFailure& failure) {
    switch (failure.kind) {
        case FailureKind::NotFound:
        case FailureKind::NoNode:
        case FailureKind::OtherMake:
            return kExitNoPrinter;
        case FailureKind::NoAccess:
            return kExitNoAccess;
        case FailureKind::Busy:
            return kExitBusy;
        case FailureKind::Silent:
        case FailureKind::Gone:
            // A printer asked for its identity's serial number that did not answer or went away.
            return kExitNoAnswer;
        case FailureKind::None:
        case FailureKind::Stopped:
        case FailureKind::Failed:
            break;
    }
    return kExitFailure;
}
