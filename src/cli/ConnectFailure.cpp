// How a failed connection ends a command: each kind of failure its own exit status.

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "usb/PrinterSession.h"

int ConnectFailureStatus(const PrinterSession& printer) {
    return ConnectFailureStatus(printer.Failure(), printer.Choice());
}

int ConnectFailureStatus(const PrinterFailure& failure, const QByteArray& choice) {
    switch (failure.kind) {
        case FailureKind::NotFound:
            // A chosen printer that is not there: the line names the printers that are.
            PrintLoggedFailure(choice.isEmpty() ? QStringLiteral("no USB printer found")
                                                : failure.text);
            return kExitNoPrinter;
        case FailureKind::NoNode:
        case FailureKind::OtherMake:
            PrintLoggedFailure(failure.text);
            return kExitNoPrinter;
        case FailureKind::NoAccess:
            PrintLoggedFailure(failure.text);
            return kExitNoAccess;
        case FailureKind::Busy:
            PrintLoggedFailure(failure.text);
            return kExitBusy;
        case FailureKind::None:
        case FailureKind::Silent:
        case FailureKind::Stopped:
        case FailureKind::Gone:
        case FailureKind::Failed:
            break;
    }
    PrintLoggedFailure(failure.text);
    return kExitFailure;
}
