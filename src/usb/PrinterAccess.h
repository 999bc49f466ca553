#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

#include "usb/Discovery.h"
#include "usb/PrinterFailure.h"
#include "usb/PrinterLink.h"

// How the program reaches printers: the list of printers plugged in and the opening of one.
// Without anything installed that is the machine itself (sysfs and the device nodes); a
// recording installs a way that notes every step and passes it on, a replay one that answers
// from a recording, so the commands above run unchanged against either.

class PrinterAccess {
public:
    virtual ~PrinterAccess() = default;

    // The printers plugged in, as DiscoverUsbPrinters gives them: none when there is no printer
    // driver (or no sysfs); a failure to list them throws CommandError.
    virtual std::optional<QList<UsbPrinterInfo>> FindPrinters() = 0;

    // Opens a device path from the list, as OpenDevice does.
    virtual std::unique_ptr<PrinterLink> OpenPrinter(const QByteArray& path,
                                                     PrinterFailure& failure) = 0;
};

// Installs the way to the printers for the whole program, once at start-up, before any printer
// is looked at and before any other thread runs; null goes back to the machine's own printers.
void InstallPrinterAccess(std::unique_ptr<PrinterAccess> access);

// The installed way; null when the program reaches the machine's printers directly.
PrinterAccess* InstalledPrinterAccess();
