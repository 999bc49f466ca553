#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "usb/Discovery.h"
#include "usb/PrinterContext.h"
#include "usb/PrinterFailure.h"

// After the transfer the printer writes the new firmware to its flash memory and restarts,
// leaving the USB bus and coming back. Following that is one operation for both programs: it
// watches discovery (without holding the printer) for the printer to leave and come back, then
// reads the firmware version it reports and compares it with the one before. A printer that
// comes back in boot-loader mode or with the old version may be writing its flash from there
// and restart again: the watch goes on until it comes back with another version or the time is
// up, and decides on its last return. The steps go to the program's event log ("Waiting up to
// N s for the printer to restart.", "The printer has left the bus.", "The printer is back on the
// bus.", and a line for each return that keeps it watching); the program says the outcome its
// own way.

struct UpgradedPrinter {
    UsbPrinterInfo usb;  // as discovery saw it before the upgrade
    // Trimmed; empty for a printer in boot-loader mode; none when the printer did not answer
    // (then the version it comes back with cannot be compared).
    std::optional<QByteArray> firmwareBefore;
};

// How a program follows the restart: where the steps go, what ends the watch early (asked
// between the looks at the bus and during each wait on the printer), and how its technician
// reads the version later (`with "korvex-firmware id"`), for the sentences that say what to do.
struct RestartEvents {
    std::function<void(const QString& line)> line;
    std::function<bool()> stopAsked;
    QString readVersionLater;
    // Asked before each connection to the printer that came back: null while another command of
    // the program holds the printer (the watch asks again a moment later), otherwise a token held
    // while the version is read. None: the printer is the watch's whenever it is back.
    std::function<std::shared_ptr<void>()> holdPrinter;
};

struct RestartOutcome {
    enum class Verdict {
        Verified,     // back with another firmware version
        NotVerified,  // not back in time, last back in boot-loader mode or with the old
                      // version, or back with a version that nothing can be compared with
        Stopped,      // the watch was ended (a stop signal, another command, a close)
        Unreachable,  // back, but it could not be connected to (the failure says why)
    };
    Verdict verdict = Verdict::NotVerified;
    // The version the printer reported once back (trimmed); empty when none was read.
    QByteArray firmwareNow;
    // For NotVerified: what happened and what to do, one sentence starting in lower case.
    QString sentence;
    // For Unreachable: why, and the printer as it was chosen for the connection.
    PrinterFailure failure;
    QByteArray choice;
};

// Waits up to `limit` for the printer (known by its USB serial number, or by its node when it
// has none) to leave the bus and come back, then reads its firmware version. A true
// `events.stopAsked` ends the watch (Stopped). The printer is looked for and connected to with
// `context`.
RestartOutcome FollowRestart(const PrinterContext& context, const UpgradedPrinter& printer,
                             std::chrono::seconds limit, const RestartEvents& events);

// What both programs say when the watch was ended (Stopped): the printer may be in the middle
// of writing its flash.
QString RestartWatchEndedLine();

// "Firmware before: X" and "Firmware now: Y" as both programs show them once a version was read;
// a printer that was in boot-loader mode before shows "none (boot-loader mode)", one that did not
// answer "not read (the printer did not answer)".
QString FirmwareBeforeLine(const std::optional<QByteArray>& before);
QString FirmwareNowLine(const QByteArray& now);
