#include "firmware/FirmwareSender.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/Environment.h"
#include "usb/DeviceIo.h"

namespace {

// How long a stopped transfer waits for the blocks already on their way.
constexpr std::chrono::milliseconds kStopWait{500};

// The most bytes one write carries: what the link takes at once, unless the environment says
// otherwise for a benchmark or a comparison of the wire.
qsizetype LargestWrite(const PrinterLink& link) {
    bool ok = false;
    const qsizetype chosen = qEnvironmentVariableIntValue(kBlockWriteVariable, &ok);
    if (ok && chosen >= kFirmwareBlockSize && chosen % kFirmwareBlockSize == 0)
        return chosen;
    return link.LargestBlockWrite();
}

// How many blocks the next write joins: as many as the largest write holds, never past the next
// progress report, at least one.
int BlocksPerWrite(qsizetype largestWrite, int passesToReport) {
    return int(std::clamp<qsizetype>(largestWrite / kFirmwareBlockSize, 1, passesToReport));
}

}  // namespace

TransferOutcome SendFirmwareImage(PrinterLink& link, ByteStream& image,
                                  const TransferWatch& watch) {
    image.position = 0;
    const qint64 takenBefore = link.BlockBytesTaken();
    bool stopped = false;
    TransferOutcome outcome;
    outcome.total = image.Size();
    const qsizetype largestWrite = LargestWrite(link);
    int passes = 0;
    qsizetype n = 0;
    do {
        if (watch.stopReason) {
            outcome.failure = watch.stopReason();
            stopped = !outcome.failure.isEmpty();
            if (stopped)
                break;
        }
        const int blocks = BlocksPerWrite(largestWrite, kPassesPerProgressReport - passes);
        // Written from the image itself, not from a copy of it: the image outlives every write,
        // since the transfer ends with the wait for all blocks, or after a failure that dropped
        // them.
        const char* const from = image.bytes.constData() + image.position;
        n = image.Skip(qsizetype(blocks) * kFirmwareBlockSize);
        const int written = WriteDeviceOverlapped(link, from, int(n));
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
        // Said block by block, as if each had been written alone: a display of the bytes sent
        // moves in the same steps whatever the write size.
        const qint64 start = outcome.sent;
        outcome.sent += n;
        if (watch.blockSent) {
            for (qint64 at = start; at < outcome.sent;) {
                at = std::min<qint64>(at + kFirmwareBlockSize, outcome.sent);
                watch.blockSent(at);
            }
        }
        // One pass per block written, a short last one included; the pass that finds nothing
        // left writes nothing.
        passes += n == 0 ? 1 : int((n + kFirmwareBlockSize - 1) / kFirmwareBlockSize);
        if (passes == kPassesPerProgressReport) {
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
    // Bytes sent are bytes the printer took: blocks still on their way or dropped do not count,
    // nor does the part of a block the printer took before it stopped.
    outcome.sent = link.BlockBytesTaken() - takenBefore;
    if (outcome.sent < outcome.total)
        outcome.sent -= outcome.sent % kFirmwareBlockSize;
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
