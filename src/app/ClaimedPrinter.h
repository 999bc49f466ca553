#pragma once

#include "app/PrinterClaim.h"
#include "usb/PrinterSession.h"

class QWidget;

// A window command's printer: the claim first, then the session on the printer. The session ends
// (the printer is closed, an image never sent is dropped) before the claim is given back, so no
// other command can connect while this one still holds the device.
struct ClaimedPrinter {
    // With the window's context (Form1->Printers()).
    ClaimedPrinter();

    PrinterClaim claim;
    PrinterSession session;

    // Claims the printer and connects to the one the window works with (WindowPrinterChoice,
    // which may ask over `parent`); false, with the reason in the event log, when another command
    // holds it, no printer was chosen or the connection fails.
    bool Open(QWidget* parent = nullptr);
    // Claims the printer and opens a device path the command found itself.
    bool OpenPath(const QByteArray& path);

    // Why the window's last connection failed to open the printer it found (empty: it opened, or
    // it failed before that): for the scripted clicks, which tell a printer reached by it.
    static QString LastOpenFailure();
};
