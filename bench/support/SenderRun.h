#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include "usb/DeviceIo.h"
#include "usb/PrinterAccess.h"
#include "usb/PrinterContext.h"

class TForm1;

// The program's own firmware sender, run the way the upgrade command runs it, for benchmarks:
// the printer opened and claimed, the image prepared, then the sender thread writing while the
// main window (on the offscreen platform) serves its progress reports. The benchmarks reach the
// sender only through this file.
class SenderRun {
public:
    using Clock = std::chrono::steady_clock;

    // The size of the sender's blocks, which the baselines write too.
    static const int kBlockSize;

    struct Result {
        bool completed = false;  // the log ended with the reboot notice
        QString lastLogLine;
        Clock::time_point started;  // just before the sender was started
        Clock::time_point noticed;  // when the window showed the reboot notice
        // Processor seconds from the start until the sender has ended: the window's thread (the
        // caller's), and the whole process (the sender's thread among it). Interrupt work the
        // kernel does while a thread runs may count towards that thread.
        double windowCpuSeconds = 0;
        double processCpuSeconds = 0;
    };

    // Creates and shows the main window and routes the event log into it; the printers are
    // waited for as `waits` says. Needs a QApplication.
    explicit SenderRun(const QString& programPath, DeviceWaits waits = {});
    ~SenderRun();
    SenderRun(const SenderRun&) = delete;
    SenderRun& operator=(const SenderRun&) = delete;

    // Opens the printer at `devicePath` as a command does (the claim, then a printer session),
    // hands it with `image` over to the sender and serves the window until the sender has ended.
    Result Send(const QByteArray& image, const QByteArray& devicePath);

    // Shows or hides the main window: a hidden window paints nothing while the sender reports.
    void ShowWindow(bool shown);

    // The same transfer (TransferImage on an open session) on this thread, without the sender
    // thread and the window: what the window's reports cost shows against Send.
    Result SendWithoutWindow(const QByteArray& image, const QByteArray& devicePath);

    // Every printer opened from now on is reached through `access` (a recording); null: the
    // machine's own printers.
    void UseAccess(PrinterAccess* access) { access_.chosen = access; }

private:
    struct SwitchedAccess final : PrinterAccess {
        MachinePrinterAccess machine;
        PrinterAccess* chosen = nullptr;
        PrinterAccess& Current() { return chosen != nullptr ? *chosen : machine; }
        std::optional<QList<UsbPrinterInfo>> FindPrinters() override {
            return Current().FindPrinters();
        }
        std::unique_ptr<PrinterLink> OpenPrinter(const QByteArray& path, const RunContext& context,
                                                 PrinterFailure& failure) override {
            return Current().OpenPrinter(path, context, failure);
        }
    };
    SwitchedAccess access_;
    PrinterContext printers_;
    std::unique_ptr<TForm1> window_;
};
