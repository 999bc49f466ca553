#include "firmware/FirmwareSender.h"

#include <chrono>
#include <cmath>

#include "usb/DeviceIo.h"

namespace {

// How long a stopped transfer waits for the blocks already on their way.
constexpr std::chrono::milliseconds kStopWait{500};

}  // namespace

TransferOutcome SendFirmwareImage(PrinterLink& link, ByteStream& image,
                                  const TransferWatch& watch) {
    image.position = 0;
    const qint64 takenBefore = link.BlockBytesTaken();
    bool stopped = false;
    TransferOutcome outcome;
    outcome.total = image.Size();
    char block[kFirmwareBlockSize];
    int passes = 0;
    qsizetype n = 0;
    do {
        if (watch.stopReason) {
            outcome.failure = watch.stopReason();
            stopped = !outcome.failure.isEmpty();
            if (stopped)
                break;
        }
        n = image.Read(block, kFirmwareBlockSize);
        const int written = WriteDeviceOverlapped(link, block, int(n));
        if (written != n) {
            // A block write the stop cut short: the stop is the reason.
            if (watch.stopReason) {
                outcome.failure = watch.stopReason();
                stopped = !outcome.failure.isEmpty();
                if (stopped)
                    break;
            }
            outcome.failure = link.Failure().text;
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
    if (outcome.failure.isEmpty()) {
        // Complete only once the printer has the last block, not merely its driver.
        if (outcome.sent == 0 || WaitForDeviceToTakeAll(link))
            return outcome;
        outcome.failure = link.Failure().text;
    } else if (stopped) {
        // Asked to stop: the blocks already on their way may still go through whole, so the
        // printer is left with whole blocks, and they count. A printer that takes nothing more
        // does not hold the stop for long.
        WaitForDeviceToTakeAll(link, kStopWait);
    }
    // Bytes sent are bytes the printer took: blocks still on their way or dropped do not count.
    outcome.sent = link.BlockBytesTaken() - takenBefore;
    outcome.stopped = stopped;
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
