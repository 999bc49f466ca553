#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "core/ByteStream.h"
#include "usb/PrinterLink.h"

// The firmware transfer itself, without a window: the image goes to the printer in 2048-byte
// blocks, one pass per block (and a last one with nothing left to send), and a progress value is
// reported every 100 passes. The window's sender thread and the command line both run it.
// Consecutive blocks go out joined in one write, up to what the link takes at once
// (PrinterLink::LargestBlockWrite) and never across a progress report: the printer receives the
// same bytes in the same packets, the reports fall where they always did, and the bus does not
// idle between 2048-byte pieces.

inline constexpr int kFirmwareBlockSize = 2048;
inline constexpr int kPassesPerProgressReport = 100;

struct TransferOutcome {
    // The bytes the printer took: on a failure or a stop, a block still on its way or dropped is
    // not counted (a stop first gives the blocks on their way half a second to go through).
    qint64 sent = 0;
    qint64 total = 0;
    // Why the transfer stopped before the end; empty when the printer took the whole image.
    QString failure;
    // The transfer was asked to stop (TransferWatch::stopReason) rather than failed at the
    // printer: the program was closed or ended.
    bool stopped = false;

    bool Completed() const { return failure.isEmpty(); }
};

struct TransferWatch {
    // Called on the sending thread after every 100th pass with the share of the image sent.
    std::function<void(int32_t percent)> progress;
    // Called on the sending thread for every block the printer took, with the bytes sent so far
    // (after the write that carried it): for a display finer than the progress reports (the
    // command line's progress line).
    std::function<void(qint64 sent)> blockSent;
    // Asked before every write: a non-empty reason stops the transfer there (the program is
    // closing or ending), and becomes the outcome's failure.
    std::function<QString()> stopReason;
};

// Sends `image` from its start to the printer on `link`.
TransferOutcome SendFirmwareImage(PrinterLink& link, ByteStream& image, const TransferWatch& watch);

// The technician's line for a transfer that stopped: how far it got, why, and what to do.
QString TransferFailureText(const TransferOutcome& outcome);

// The share of the image sent, rounded to the nearest integer with halves going to the even
// neighbour; 100 for an empty image.
int32_t TransferPercent(qint64 position, qint64 size);
