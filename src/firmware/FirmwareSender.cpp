#include "firmware/FirmwareSender.h"

#include <cmath>

#include "usb/DeviceIo.h"

TransferOutcome SendFirmwareImage(DeviceHandle handle, ByteStream& image,
                                  const TransferWatch& watch) {
    image.position = 0;
    TransferOutcome outcome;
    outcome.total = image.Size();
    char block[kFirmwareBlockSize];
    int passes = 0;
    qsizetype n = 0;
    do {
        if (watch.stopReason) {
            outcome.failure = watch.stopReason();
            if (!outcome.failure.isEmpty())
                break;
        }
        n = image.Read(block, kFirmwareBlockSize);
        const int written = WriteDeviceOverlapped(handle, block, int(n));
        if (written != n) {
            outcome.failure = LastDeviceError();
            if (outcome.failure.isEmpty())
                outcome.failure = QStringLiteral("the printer did not take the data");
            break;
        }
        outcome.sent += n;
        if (watch.blockSent && n > 0)
            watch.blockSent(outcome.sent);
        if (++passes == kPassesPerProgressReport) {
            passes = 0;
            if (watch.progress)
                watch.progress(TransferPercent(image.position, outcome.total));
        }
    } while (n != 0);
    // Complete only once the printer has the last block, not merely its driver.
    if (outcome.failure.isEmpty() && outcome.sent > 0 && !WaitForDeviceToTakeAll(handle))
        outcome.failure = LastDeviceError();
    return outcome;
}

QString TransferFailureText(const TransferOutcome& outcome) {
    // Never report lost data as a completed upgrade: say how far it got and why it stopped.
    return QStringLiteral("Upgrade failed: %1 of %2 bytes were sent (%3). Start the upgrade again.")
        .arg(outcome.sent)
        .arg(outcome.total)
        .arg(outcome.failure);
}

int32_t TransferPercent(qint64 position, qint64 size) {
    if (size <= 0)
        return 100;
    // Extended precision and the default rounding mode: an exact half goes to the even neighbour.
    return static_cast<int32_t>(std::nearbyint(static_cast<long double>(position) / size * 100.0L));
}
