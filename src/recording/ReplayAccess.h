#pragma once

#include "recording/ReplayScript.h"
#include "usb/PrinterAccess.h"

// The way to the printers during a replay: the printers the recording found, each opening as it
// went then (a ReplayLink, or the failure), in the order recorded.
class ReplayAccess final : public PrinterAccess {
public:
    // The replay's difference is said in `context`'s log.
    explicit ReplayAccess(const RunContext& context) : script_(context) {}

    std::optional<QList<UsbPrinterInfo>> FindPrinters() override;
    std::unique_ptr<PrinterLink> OpenPrinter(const QByteArray& path, const RunContext& context,
                                             PrinterFailure& failure) override;

    ReplayScript& Script() { return script_; }

private:
    ReplayScript script_;
};
