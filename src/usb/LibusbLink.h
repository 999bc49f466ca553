#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

#include "core/SharedState.h"

// A printer reached through libusb instead of a printer node: its USB device node opened
// directly, its printer interface claimed (never taken from a driver bound to it), its bulk
// endpoints found. DeviceIo hands a handle of this kind here; nothing above DeviceIo knows
// which kind it holds. Failures return -1 (or false) with errno set to the nearest system
// error, so that DeviceIo words them exactly as for a printer node.

// Why opening failed: the step and the system error for it.
struct LibusbOpenFailure {
    QString step;  // e.g. "claiming its printer interface"
    int error = 0;
};

// Opens the USB device node (<dev>/bus/usb/BBB/DDD) of a printer; kNoDevice with `failure`
// set when that fails. EACCES: no access to the node; EBUSY: another program (or a driver)
// holds the printer interface.
DeviceHandle OpenLibusbPrinter(const QByteArray& usbNode, LibusbOpenFailure& failure);

// Whether a handle is one of these (handles lie above any file descriptor number).
bool IsLibusbHandle(DeviceHandle handle);

// Gives the interface back and closes the device; a transfer still on its way is cancelled.
void CloseLibusbPrinter(DeviceHandle handle);

// True once a transfer reported that the printer is gone (unplugged) or failed like it.
bool LibusbPrinterGone(DeviceHandle handle);

// Sends the whole buffer as one bulk transfer after the earlier one went through. With
// `untilTaken`, returns once the printer has taken all of it; otherwise once it is on its way.
// The count, or -1 with errno set (ETIMEDOUT when the printer took nothing for `limit`).
qsizetype WriteLibusbPrinter(DeviceHandle handle, const char* data, qsizetype size, bool untilTaken,
                             std::chrono::milliseconds limit);

// Waits until the printer has taken the transfer on its way; false with errno set.
bool WaitForLibusbPrinterToTakeAll(DeviceHandle handle, std::chrono::milliseconds limit);

// One read of up to `count` bytes: what the printer sent, waiting for it up to `limit`. The
// count, or -1 with errno set (ETIMEDOUT when the printer stayed silent).
int ReadLibusbPrinter(DeviceHandle handle, char* buffer, int count,
                      std::chrono::milliseconds limit);

// What the printer has already sent and nobody read, without waiting, up to `limit` bytes.
QByteArray TakeLibusbWaitingInput(DeviceHandle handle, int limit);
