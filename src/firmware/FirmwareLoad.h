#pragma once

#include <QString>
#include <memory>

#include "core/ByteStream.h"
#include "firmware/Inflate.h"

// The largest firmware file that is read: the most a packed file may inflate to, far above any
// printer's firmware. A larger file is not firmware, and reading it would only fill the memory.
inline constexpr qint64 kMaxFirmwareFileSize = kMaxInflatedImageSize;

// A firmware file read whole into memory, or the reason it was refused.
struct FirmwareFileLoad {
    // The file's bytes; null when the file was refused.
    std::unique_ptr<ByteStream> image;
    // One line for the technician that names the file and says why nothing is sent; empty when
    // the file was loaded.
    QString refusal;
    // The file was refused for being empty (inspect reports an empty file as it reports others).
    bool empty = false;
};

// Reads a whole firmware file into a new in-memory stream.
//
// Only a regular file (a symbolic link to one is followed) is read, and only when it is neither
// empty nor larger than kMaxFirmwareFileSize and it stays the same while it is read; any other
// file is refused with the reason in the result. A FIFO, a device or a directory is refused
// without being read or waited on.
//
// A file that cannot be opened or read throws CommandError naming the file and the system's
// reason: an image is never cut short.
FirmwareFileLoad LoadFirmwareFile(const QString& fileName);
