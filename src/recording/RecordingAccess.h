#pragma once

#include <memory>

#include "recording/RecordingFile.h"
#include "usb/PrinterAccess.h"

// The way to the printers while a recording runs: the machine's own printers, each look at the
// printers plugged in and each opening (with the printer's link or the failure) noted in the
// recording, and every link opened a RecordingLink.
class RecordingAccess final : public PrinterAccess {
public:
    explicit RecordingAccess(std::unique_ptr<RecordingFile> file) : file_(std::move(file)) {}

    std::optional<QList<UsbPrinterInfo>> FindPrinters() override;
    std::unique_ptr<PrinterLink> OpenPrinter(const QByteArray& path, const RunContext& context,
                                             PrinterFailure& failure) override;

    RecordingFile& File() { return *file_; }

private:
    std::unique_ptr<RecordingFile> file_;
};
