#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

#include "app/SharedState.h"

// Raw I/O on a printer device node (/dev/usb/lpN, or a pseudo-terminal standing in for one).

// Exclusive read-write open of a device path from discovery (the node before any '#');
// kNoDevice when the open fails, with the reason in LastDeviceError().
DeviceHandle OpenDevice(const QByteArray& path);
void CloseDevice(DeviceHandle handle);

// Writes the whole request; the count written, 0 when the write fails.
int WriteDevice(DeviceHandle handle, const QByteArray& request);

// One read of up to `count` bytes after a bounded wait; 0 on silence, failure or hang-up.
int ReadDevice(DeviceHandle handle, char* buffer, int count);

// The firmware sender's block write: the count written, -1 when access is denied, 0 on other
// failure.
int WriteDeviceOverlapped(DeviceHandle handle, const char* buffer, int count);

// The operating system's reason for the last failed device call on this thread, with context.
QString LastDeviceError();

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
