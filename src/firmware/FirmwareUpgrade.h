#pragma once

#include <QString>

class PrinterSession;

// The preparation of an upgrade on a connected printer, as the window and the command line run
// it: the file is read into FirmwareImage, a ".fwr" file is extracted, the models that ask for a
// confirmation get their prompt lines, and a raw image goes to a freshly opened device. The
// session holds the image from then on, so every early end drops it.

// Reads the firmware file into FirmwareImage. A file that no upgrade may send (not a regular
// file, empty, far too large, changing while read) is refused with one log line: false. A file
// that cannot be opened or read throws CommandError.
bool LoadFirmwareImage(PrinterSession& printer, const QString& fileName);

// Turns the loaded file into the image to send. False when the command ends here ("Extract
// error!", or the reconnection for a raw image failed, each logged); an inflate failure throws
// CommandError. True: FirmwareImage is ready and PrinterHandle is open for the sender.
bool PrepareLoadedImage(PrinterSession& printer, const QString& fileName);
