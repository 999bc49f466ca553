#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

#include "usb/PrinterLink.h"

// Raw I/O on an open printer link (usb/NodeLink for a printer node, /dev/usb/lpN or a
// pseudo-terminal standing in for one; usb/LibusbLink for a printer plugged in without one).
// A failure is kept on the link, worded the same way for every way (PrinterLink::Failure).
// Every wait for the printer is bounded by the link's context (its DeviceWaits). On the thread
// with the context's wait hook (the window's) a wait runs in slices of kWaitSlice with the hook
// between them, so the window stays responsive; on any other thread it is one piece.

// Exclusive read-write open of a device path from discovery (the node before any '#', or the
// USB device of a "usb:" path); null when the open fails, with the reason (for a "usb:" path:
// what stands in the way and what to do) in `failure`.
// The link runs with `context`, which outlives it. A command opens its printers through its way to
// the printers (usb/PrinterAccess), of which this is the machine's own.
std::unique_ptr<PrinterLink> OpenMachineDevice(const QByteArray& path, const RunContext& context,
                                               PrinterFailure& failure);

// Writes the whole request; the count written, 0 when the write fails. A printer that does not
// take it within the write wait fails it as Silent ("The printer did not take the request
// within N ms", N the wait that passed).
int WriteDevice(PrinterLink& link, const QByteArray& request);

// One read of up to `count` bytes after a bounded wait; 0 on silence, failure or hang-up, and
// for an empty answer. Silence is a Silent failure ("The printer did not answer within N ms"); a
// read that went through clears the failure, so the two kinds of 0 are told apart.
int ReadDevice(PrinterLink& link, char* buffer, int count);

// The input already waiting on the device (what is left of an earlier answer), read without
// waiting for more: reads while the device has something at once, up to kWaitingInputLimit
// bytes, so that a printer that keeps sending cannot hold the caller. Empty when nothing waits.
QByteArray TakeWaitingInput(PrinterLink& link);
inline constexpr int kWaitingInputLimit = 64 * 1024;

// The firmware sender's block write: the count written, -1 when access is denied, 0 on other
// failure. It returns once the block is on its way, which the printer may still be taking: the
// next write waits for it (through libusb, several blocks may be on their way, sent from the
// caller's buffer, which stays valid until the wait below or a failure: PrinterLink::Write). A
// failure of a block on its way shows at a later write or at the wait below; a block write that
// went through leaves an earlier failure on the link as it was.
int WriteDeviceOverlapped(PrinterLink& link, const char* buffer, int count);

// Waits (bounded by the write wait, or by `limit`) until the printer has taken everything written
// to it; false, with the reason in the link's failure, when it does not. The sender's end: the
// device is closed only after this, since the driver drops a transfer still on its way when it
// is closed.
bool WaitForDeviceToTakeAll(PrinterLink& link);
bool WaitForDeviceToTakeAll(PrinterLink& link, std::chrono::milliseconds limit);
