#pragma once

#include <QString>
#include <memory>

#include "core/RunContext.h"
#include "usb/PrinterAccess.h"

class RecordingAccess;
class ReplayAccess;

// The way to the printers one run of a program takes, chosen from its options at start-up,
// before any printer is looked at: the machine's own printers, the same recorded for a bug
// report, or a recording replayed in place of the printer. The commands run unchanged on any.
//
// A recording notes every step on the printers (the printers found, each opening, each request
// and answer, the printer going away, the close) in a JSON Lines file, written as it happens;
// see RecordingJson.h and README for the format. It holds the printer's serial number, MAC
// address and identity.
class ProgramPrinters {
public:
    ProgramPrinters();
    ~ProgramPrinters();
    ProgramPrinters(const ProgramPrinters&) = delete;
    ProgramPrinters& operator=(const ProgramPrinters&) = delete;

    // Each returns empty, or why it cannot start (the file cannot be written or read, or is no
    // recording). The recorded printers take the place of the real ones through the same link,
    // so the command runs as it ran when recorded; the replay says where it went its own way in
    // `context`'s log, which outlives this.
    QString StartRecording(const QString& path, const QString& program);
    QString StartReplay(const QString& path, const RunContext& context);

    // The way the commands reach the printers.
    PrinterAccess& Access();

    // Closes the recording with the program's exit status. Empty, or the line that says the
    // recording is incomplete because a write failed (a full disk): the program then fails too.
    QString EndRecording(int status);

    // Once the command has ended: the step at which the program did something other than the
    // recording (said in the event log), or what the recording goes on with that the program
    // never did. Empty when the replay went as recorded, and without a replay.
    QString ReplayDifference();

private:
    MachinePrinterAccess machine_;
    std::unique_ptr<RecordingAccess> recording_;
    std::unique_ptr<ReplayAccess> replay_;
};
