#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

#include "core/RunContext.h"
#include "usb/Discovery.h"
#include "usb/PrinterFailure.h"
#include "usb/PrinterLink.h"

// How a command reaches printers: the list of printers plugged in and the opening of one. The
// machine's own way looks at sysfs and opens the device nodes; a recording's notes every step
// and passes it on, a replay's answers from a recording, so the commands above run unchanged
// against any of them.

class PrinterAccess {
public:
    virtual ~PrinterAccess() = default;

    // The printers plugged in, as DiscoverUsbPrinters gives them: none when there is no printer
    // driver (or no sysfs); a failure to list them throws CommandError.
    virtual std::optional<QList<UsbPrinterInfo>> FindPrinters() = 0;

    // Opens a device path from the list, as OpenMachineDevice does, for a command running with
    // `context` (which outlives the link).
    virtual std::unique_ptr<PrinterLink> OpenPrinter(const QByteArray& path,
                                                     const RunContext& context,
                                                     PrinterFailure& failure) = 0;
};

// The machine's own printers: sysfs and the device nodes.
class MachinePrinterAccess final : public PrinterAccess {
public:
    std::optional<QList<UsbPrinterInfo>> FindPrinters() override;
    std::unique_ptr<PrinterLink> OpenPrinter(const QByteArray& path, const RunContext& context,
                                             PrinterFailure& failure) override;
};
