#pragma once

#include <QByteArray>
#include <chrono>

#include "usb/Discovery.h"

// upgrade --wait: after the transfer the printer writes the new firmware to its flash memory and
// restarts, leaving the USB bus and coming back. The check follows that through discovery and
// compares the firmware version the printer reports afterwards with the one before.

struct UpgradedPrinter {
    UsbPrinterInfo usb;         // as discovery saw it before the upgrade
    QByteArray firmwareBefore;  // trimmed; empty for a printer in boot-loader mode
};

// Waits up to `limit` for the printer (known by its USB serial number, or by its node when it
// has none) to leave the bus and come back, then reads its firmware version and prints
// "Firmware before: X" and "Firmware now: Y". The exit status: success, or verification failed
// (with a sentence saying what to do) when it does not come back in time, comes back in
// boot-loader mode or with the old version. `firmwareNow`, when given, receives the version the
// printer reported once back (trimmed; empty when none was read).
int CheckRestart(const UpgradedPrinter& printer, std::chrono::seconds limit,
                 QByteArray* firmwareNow = nullptr);
