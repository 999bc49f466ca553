#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "firmware/FirmwareSender.h"
#include "firmware/UpgradeHistory.h"

class PrinterSession;

// The upgrade, as the window and the command line both run it: prepare the image in the session
// (read the file, extract a ".fwr" file, log the prompt for the models that ask for a
// confirmation, give a raw image a freshly opened device), then transfer it with its log lines.
// The session holds the image from the load on, so every early end drops it. Waiting for the
// printer's restart is a step of its own (firmware/RestartCheck).

// Reads the firmware file into the session's image and logs its name, size and SHA-256 (the
// checksum a support desk publishes for the file): "Firmware file "NAME": N bytes, SHA-256 HEX.".
// A file that no upgrade may send (not a regular file, empty, far too large, changing while
// read) is refused with one log line: false. A file that cannot be opened or read throws
// CommandError. The file's name, size and checksum are kept with the session for the upgrade's
// history record (TakeUpgradeRecord).
bool LoadFirmwareImage(PrinterSession& printer, const QString& fileName);

// Turns the loaded file into the image to send. False when the command ends here ("Extract
// error!", or the reconnection for a raw image failed, each logged); an inflate failure throws
// CommandError. True: the image is ready and the session's printer is open for the transfer.
// A file named ".fwr" that does not start with "$FWR" is sent as a raw image, after a warning
// line that says so.
bool PrepareLoadedImage(PrinterSession& printer, const QString& fileName);

// The hidden upgrade's preparation: a file whose name ends in ".fwr" is unpacked whole
// (UnpackWholeFwrFile) after "Start Firmware Upgrade...", or refused with "Firmware File Error!
// 2" when it does not start with "$FWR", or with a line of its own when it holds no image at
// all: false. Any other file goes as it is, with no prompt. An inflate failure throws
// CommandError.
bool PrepareImageAsIs(PrinterSession& printer, const QString& fileName);

// What the transfer tells the program running it, on the thread it runs on.
struct UpgradeEvents {
    // Each event-log line of the transfer, once, with the share of the image sent for the
    // progress bar; `end`: the transfer is over (the completion lines or the failure line).
    std::function<void(const QString& line, int32_t percent, bool end)> line;
    // Called once the transfer is over, before its end lines.
    std::function<void(const TransferOutcome& outcome)> ended;
    // As TransferWatch: percent every 100 passes, bytes after every block, and the stop.
    std::function<void(int32_t percent)> progress;
    std::function<void(qint64 sent)> blockSent;
    std::function<QString()> stopReason;
};

// Sends the session's prepared image to its printer (the session is connected and holds the
// image PrepareLoadedImage or PrepareImageAsIs made): "Sending data has started.", the blocks,
// then "Sending data is completed." and "Wait for the device to reboot!", or the failure line
// that says how many bytes the printer took and why it stopped.
TransferOutcome TransferImage(PrinterSession& printer, const UpgradeEvents& events);

// The history record of the transfer that has just ended on `printer` with `outcome`, run by
// `program`: the printer as the session found it and the way to it (its link's), the file's
// name, size and checksum and the print name the prompt read, as the session's preparation kept
// them, and how far the transfer got. Nothing when the session's image did not come from
// LoadFirmwareImage: there is no file to record. The session's note of the file is let go either
// way. The caller adds what it knows besides (upgrade --wait: the versions and the verdict) and
// appends the record (AppendUpgradeRecord).
std::optional<UpgradeRecord> TakeUpgradeRecord(PrinterSession& printer,
                                               const TransferOutcome& outcome,
                                               const QString& program);
