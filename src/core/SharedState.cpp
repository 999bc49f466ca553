/*
 * Defines the run's shared globals in their empty starting state, and a stream read that copies
 * only what is left.
 */
#include "core/SharedState.h"

#include <algorithm>
#include <cstring>

DeviceHandle PrinterHandle = kNoDevice;
bool BootLoaderMode = false;
QString PendingFileName;
QByteArray PrinterSerial;
std::unique_ptr<ByteStream> FirmwareImage;

qsizetype ByteStream::Read(char* out, qsizetype max) {
    // A position past the end or a negative `max` gives 0.
    const qsizetype n =
        std::clamp<qsizetype>(bytes.size() - position, 0, std::max<qsizetype>(max, 0));
    if (n > 0)
        std::memcpy(out, bytes.constData() + position, size_t(n));
    position += n;
    return n;
}
