#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

#include "core/SharedState.h"
#include "usb/PrinterLink.h"

// Raw I/O on an open printer by its handle: each handle names one PrinterLink (usb/NodeLink for
// a printer node, /dev/usb/lpN or a pseudo-terminal standing in for one; usb/LibusbLink for a
// printer plugged in without one), and every call here goes to that link. Failures are worded
// here for the technician, the same way for both.
// Every wait for the printer is bounded (DeviceWaits). On the thread that installed the wait
// hook (the window's) a wait runs in slices of kWaitSlice with the hook between them, so the
// window stays responsive; on any other thread it is one piece.

// Exclusive read-write open of a device path from discovery (the node before any '#', or the
// USB device of a "usb:" path); kNoDevice when the open fails, with the reason (for a "usb:"
// path: what stands in the way and what to do) in LastDeviceError().
DeviceHandle OpenDevice(const QByteArray& path);
void CloseDevice(DeviceHandle handle);

// Gives a link that is already open a handle of its own, as OpenDevice does for the links it
// opens: for a printer a test scripts in place of a real one.
DeviceHandle AdoptLink(std::unique_ptr<PrinterLink> link);

// Writes the whole request; the count written, 0 when the write fails. A printer that does not
// take it within the write wait fails it with ETIMEDOUT ("The printer did not take the request
// within N ms", N the wait that passed).
int WriteDevice(DeviceHandle handle, const QByteArray& request);

// One read of up to `count` bytes after a bounded wait; 0 on silence, failure or hang-up, and
// for an empty answer. Silence sets ETIMEDOUT ("The printer did not answer within N ms"); a read
// that went through clears the last error, so the two kinds of 0 are told apart.
int ReadDevice(DeviceHandle handle, char* buffer, int count);

// The input already waiting on the device (what is left of an earlier answer), read without
// waiting for more: reads while the device has something at once, up to kWaitingInputLimit
// bytes, so that a printer that keeps sending cannot hold the caller. Empty when nothing waits.
QByteArray TakeWaitingInput(DeviceHandle handle);
inline constexpr int kWaitingInputLimit = 64 * 1024;

// True once the device behind the handle has reported that it is gone: a hang-up or error from
// poll, or a read or write failing with an I/O error or "no such device" (the printer was
// unplugged). A printer that merely stays silent is not gone. Forgotten when the handle closes.
bool DeviceGone(DeviceHandle handle);

// The firmware sender's block write: the count written, -1 when access is denied, 0 on other
// failure. It returns once the block is on its way, which the printer may still be taking: the
// next write waits for it (through libusb, one block more may be on its way, and the write after
// the next waits). A failure of a block on its way shows at a later write or at the wait below.
int WriteDeviceOverlapped(DeviceHandle handle, const char* buffer, int count);

// Waits (bounded by the write wait, or by `limit`) until the printer has taken everything written
// to it; false, with the reason in LastDeviceError(), when it does not. The sender's end: the
// device is closed only after this, since the driver drops a transfer still on its way when it
// is closed.
bool WaitForDeviceToTakeAll(DeviceHandle handle);
bool WaitForDeviceToTakeAll(DeviceHandle handle, std::chrono::milliseconds limit);

// The bytes of the firmware blocks (WriteDeviceOverlapped) the printer has taken so far: a block
// still on its way, or dropped after a failure, is not counted.
qint64 DeviceBlockBytesTaken(DeviceHandle handle);

// The operating system's reason for the last failed device call on this thread, with context;
// WriteDevice and ReadDevice clear it when they go through.
QString LastDeviceError();
// Its error number (errno): EACCES, EBUSY, ETIMEDOUT for a printer that did not answer in time;
// 0 before any failure.
int LastDeviceErrorNumber();

// What the device calls on this thread have moved so far: bytes that reached a printer through
// WriteDevice and bytes read from one through ReadDevice. A command tells by the difference
// whether the printer took its request and whether it answered at all.
struct DeviceTraffic {
    quint64 written = 0;
    quint64 read = 0;
};
DeviceTraffic DeviceTrafficHere();

// How long a read waits for the printer's answer and a write for the printer to take data.
struct DeviceWaits {
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
};
// A printer answers a command within a second or two; five seconds of silence means no answer
// is coming, and the window must not look frozen for longer.
inline constexpr std::chrono::milliseconds kReadWait{5000};
// A printer busy writing a firmware block to flash may hold off the next one for a while; half
// a minute without taking a single byte means it is gone or hung.
inline constexpr std::chrono::milliseconds kWriteWait{30000};
// Tests shorten the waits; returns the previous ones.
DeviceWaits SetDeviceWaits(DeviceWaits waits);
