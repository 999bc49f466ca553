#pragma once

#include <QByteArray>
#include <functional>

#include "core/RunContext.h"
#include "usb/PrinterAccess.h"
#include "usb/PrinterLink.h"

// Reads the serial number a printer's identity carries, on an open link; throws or returns empty
// when the printer does not say. Asking for it is a printer command of the layers above, which
// the program gives the sessions it opens.
using IdentitySerialReader = std::function<QByteArray(PrinterLink& link)>;

// What a command's printer sessions run with: the command's context, the way to the printers
// (the machine's own, a recording's or a replay's) and, when the program gives one, the reader
// that lets a choice naming no printer by path or USB serial number be looked for among the
// identities of ours. Made once by the program (or a test); it outlives every session and link.
struct PrinterContext {
    RunContext run;
    PrinterAccess& access;
    IdentitySerialReader identitySerial;
};
