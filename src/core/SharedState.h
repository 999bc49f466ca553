#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "core/ProgramVersion.h"

// The state that the commands share for the whole run. Everything else lives in locals.

// A file descriptor of the open printer device node. -1 means no device (0 would be stdin).
using DeviceHandle = int;
constexpr DeviceHandle kNoDevice = -1;

// An in-memory byte stream with a read position: the firmware image being prepared or sent.
struct ByteStream {
    QByteArray bytes;
    qsizetype position = 0;

    // Copies up to `max` bytes from the read position into `out` and advances past them.
    qsizetype Read(char* out, qsizetype max);
    qsizetype Size() const { return bytes.size(); }
};

// Belongs to the command that connected it (or, during an upgrade, the sender thread).
extern DeviceHandle PrinterHandle;
// The connected device is the printer's boot-loader (USB product id 0ec2).
extern bool BootLoaderMode;
// Firmware path from the command line or a drop, used by the next upgrade only.
extern QString PendingFileName;
// Serial number read by the last Get Printer ID that got that far, untrimmed.
extern QByteArray PrinterSerial;
// The image to send; the sender thread takes it over and releases it.
extern std::unique_ptr<ByteStream> FirmwareImage;
