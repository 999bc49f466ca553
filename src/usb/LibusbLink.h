#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "usb/PrinterLink.h"

// A printer reached through libusb instead of a printer node: its USB device node opened
// directly, its printer interface claimed (never taken from a driver bound to it), its bulk
// endpoints found. Failures carry the nearest system error, so that they are worded exactly as
// for a printer node.

// Why opening failed: the step and the system error for it.
struct LibusbOpenFailure {
    QString step;  // e.g. "claiming its printer interface"
    int error = 0;
};

struct LibusbPrinter;

class LibusbLink final : public PrinterLink {
public:
    // Opens the USB device node (<dev>/bus/usb/BBB/DDD) of a printer, for a command running with
    // `context`; null with `failure` set when that fails. EACCES: no access to the node; EBUSY:
    // another program (or a driver) holds the printer interface.
    static std::unique_ptr<LibusbLink> Open(const QByteArray& usbNode, const RunContext& context,
                                            LibusbOpenFailure& failure);
    // Gives the interface back and closes the device; a transfer still on its way is cancelled.
    ~LibusbLink() override;
    LibusbLink(const LibusbLink&) = delete;
    LibusbLink& operator=(const LibusbLink&) = delete;

    // Each write is one bulk transfer, sent from the caller's bytes without a copy. Without
    // `untilTaken` up to eight are on their way at once, so the bus never idles between firmware
    // blocks.
    qsizetype Write(const char* data, qsizetype size, bool untilTaken,
                    std::chrono::milliseconds limit) override;
    // A bulk transfer of any size is one request to the host controller, which keeps the bus
    // busy through it; the firmware blocks go out joined up to this.
    qsizetype LargestBlockWrite() const override { return kLargestBlockWrite; }
    static constexpr qsizetype kLargestBlockWrite = 64 * 1024;
    bool WaitUntilTaken(std::chrono::milliseconds limit) override;
    int Read(char* buffer, int count, std::chrono::milliseconds limit) override;
    QByteArray TakeWaitingInput(int limit) override;
    bool Gone() const override;
    qint64 BlockBytesTaken() const override;

private:
    explicit LibusbLink(std::unique_ptr<LibusbPrinter> printer);
    std::unique_ptr<LibusbPrinter> printer_;
};
