#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

#include "virtual_printer/DeviceSide.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/PseudoTerminal.h"

// A USB printer that the program's own discovery, open, read and write code find and use
// unchanged: a pseudo-terminal whose slave is the printer's node in a fake sysfs and device
// tree, with the printer's side of the link running on a thread of its own. It counts what the
// host writes and keeps the bytes only when `received` asks for them (see DeviceSide).
class VirtualUsbPrinter {
public:
    using ReceivedBytes = DeviceSide::ReceivedBytes;

    VirtualUsbPrinter(FakeUsbTree& tree, const FakeUsbPrinter& identity,
                      PrinterBehaviour& behaviour, ReceivedBytes received = ReceivedBytes::Counted);
    ~VirtualUsbPrinter();
    VirtualUsbPrinter(const VirtualUsbPrinter&) = delete;
    VirtualUsbPrinter& operator=(const VirtualUsbPrinter&) = delete;

    // Empty when the printer is up; otherwise why it could not be set up.
    QString Error() const { return error_; }
    // The device path discovery gives for this printer.
    QByteArray DevicePath() const;

    qsizetype ReceivedCount() const;
    // Empty unless the bytes are Kept.
    QByteArray Received() const;
    bool WaitForReceived(qsizetype count, std::chrono::milliseconds limit) const;
    // Waits until the printer has taken in all the host has written
    // (DeviceSide::WaitForAllWritten).
    bool WaitForAllWritten(std::chrono::milliseconds limit);

    // Faults on demand.
    // Another program holds the printer: the program's open is refused while busy.
    void SetBusy(bool busy);
    // Unplugged: the host's descriptor hangs up and the node disappears. For good.
    void Vanish();
    // The printer stops reading and answering until the stall is cleared.
    void SetStalled(bool stalled);
    // It stalls by itself once `count` bytes have arrived (DeviceSide::SetStallAt).
    void SetStallAt(qsizetype count);

private:
    FakeUsbTree& tree_;
    FakeUsbPrinter identity_;
    PseudoTerminal terminal_;
    std::unique_ptr<DeviceSide> device_;
    int busyHolder_ = -1;
    QString error_;
};
