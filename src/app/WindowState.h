#pragma once

#include <QByteArray>
#include <QString>

// What the window remembers between its commands.

// Firmware path from the command line or a drop, used by the next upgrade only.
extern QString PendingFileName;
// Serial number read by the last Get Printer ID that got that far, untrimmed: the name the
// identity file is offered under.
extern QByteArray PrinterSerial;
