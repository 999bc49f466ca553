// How a failed connection ends a command: each kind of failure its own exit status.

#include <QFile>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

int ConnectFailureStatus() {
    switch (LastConnectFailure()) {
        case ConnectFailure::NotFound:
            PrintLoggedFailure(PreferredPrinter().isEmpty()
                                   ? QStringLiteral("no USB printer found")
                                   : QStringLiteral("the chosen printer \"%1\" is not found")
                                         .arg(QFile::decodeName(PreferredPrinter())));
            return kExitNoPrinter;
        case ConnectFailure::NoNode:
            PrintLoggedFailure(LastDeviceError());
            return kExitNoPrinter;
        case ConnectFailure::OtherMake:
            PrintLoggedFailure(QStringLiteral("the printer found is of another make"));
            return kExitNoPrinter;
        case ConnectFailure::NoAccess:
            PrintLoggedFailure(LastDeviceError());
            return kExitNoAccess;
        case ConnectFailure::Busy:
            PrintLoggedFailure(LastDeviceError().isEmpty()
                                   ? QStringLiteral("the printer is busy with another command")
                                   : LastDeviceError());
            return kExitBusy;
        case ConnectFailure::Unopened:
            PrintLoggedFailure(LastDeviceError());
            return kExitFailure;
        case ConnectFailure::None:
            break;
    }
    return kExitFailure;
}
