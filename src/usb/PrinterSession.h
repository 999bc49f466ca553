#pragma once

#include <QByteArray>
#include <optional>

#include "core/PrinterClaim.h"

// Finds the first USB printer (or the preferred one, below), checks its vendor, notes boot-loader
// mode and opens it into PrinterHandle. False (with the reason in the event log) when there is
// none, it is another vendor's, or it cannot be opened. The caller owns the open device: printer
// commands connect through a PrinterSession, which closes it.
bool ConnectPrinter();

// The printer the connections choose when several are plugged in: a device node, a device path
// or a USB serial number (see IsChosenPrinter). Empty, the default, means the first one found.
void SetPreferredPrinter(const QByteArray& choice);
QByteArray PreferredPrinter();

// Why the last connection failed, for a caller that reports each kind of failure its own way.
enum class ConnectFailure {
    None,       // connected
    NotFound,   // no printer, none that is the preferred one, or its node went away
    NoNode,     // plugged in without a printer node, and nothing holds it: no printer driver
    OtherMake,  // the printer found is not one of ours
    NoAccess,   // this user may not open the device
    Busy,       // another program, or another command of this one, holds the printer
    Unopened,   // the device could not be opened for another reason
};
ConnectFailure LastConnectFailure();

// One printer command's hold on the printer, from the claim to the close. It claims the printer
// (no other command may connect meanwhile), connects, holds the firmware image the command
// prepares, and on every end closes the device (forgetting PrinterHandle), drops an image that
// was never sent and gives the claim back. An upgrade hands the whole session to the firmware
// sender, whose end is then the session's end.
class PrinterSession {
public:
    PrinterSession() = default;
    ~PrinterSession();
    PrinterSession(const PrinterSession&) = delete;
    PrinterSession& operator=(const PrinterSession&) = delete;

    // Takes the claim once; false, with the reason in the event log, when another command holds
    // the printer.
    bool Claim();

    // Claims the printer and connects with ConnectPrinter. False, with the reason in the event
    // log, when another command holds the printer or the connection fails.
    bool Open();

    // Claims the printer and opens a device path the command found itself into PrinterHandle.
    // False, with the system's reason in the event log, when it cannot be opened.
    bool OpenPath(const QByteArray& path);

    // The one close path: closes the device if this session opened it and forgets
    // PrinterHandle, whose number may soon belong to another file. The claim stays.
    void Close();

    // FirmwareImage now holds the image this command prepared: it goes with the session.
    void HoldFirmwareImage() { holdsImage_ = true; }

private:
    std::optional<PrinterClaim> claim_;
    bool connected_ = false;
    bool holdsImage_ = false;
};
