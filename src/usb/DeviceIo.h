#pragma once

#include <QByteArray>
#include <QString>

#include "app/SharedState.h"

// Raw I/O on a printer device node (/dev/usb/lpN, or a pseudo-terminal standing in for one).

// Exclusive read-write open of a device path from discovery; kNoDevice when the open fails.
DeviceHandle OpenDevice(const QByteArray& path);
void CloseDevice(DeviceHandle handle);

// Writes the whole request; the count written, 0 when the write fails.
int WriteDevice(DeviceHandle handle, const QByteArray& request);

// One read of up to `count` bytes after a bounded wait; 0 on silence, failure or hang-up.
int ReadDevice(DeviceHandle handle, char* buffer, int count);

// The firmware sender's block write: the count written, -1 when access is denied, 0 on other failure.
int WriteDeviceOverlapped(DeviceHandle handle, const char* buffer, int count);

// The operating system's reason for the last failed device call on this thread, with context.
QString LastDeviceError();
