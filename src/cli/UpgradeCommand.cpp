// upgrade: the window's Upgrade Firmware on the same preparation and the same 2048-byte
// transfer, run on this thread with a progress line, and with --wait the check that the printer
// came back with new firmware.

#include <QFile>

#include "acl/OidAccess.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/RestartCheck.h"
#include "cli/StopSignals.h"
#include "cli/TransferProgress.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareSender.h"
#include "firmware/FirmwareUpgrade.h"
#include "usb/PrinterSession.h"

namespace {

// The printer the connection will choose, as discovery sees it now: what --wait knows it by.
std::optional<UsbPrinterInfo> ChosenPrinter() {
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos();
    if (const UsbPrinterInfo* chosen = ChoosePrinter(printers, PreferredPrinter()))
        return *chosen;
    return std::nullopt;
}

// Reads the firmware file into FirmwareImage; the exit status when it is refused or unreadable.
std::optional<int> LoadImage(PrinterSession& printer, const QString& fileName) {
    try {
        if (!LoadFirmwareImage(printer, fileName)) {
            PrintLoggedFailure(LastLogMessage());
            return kExitBadFile;
        }
    } catch (const CommandError& error) {
        PrintError(error.Text());
        return kExitBadFile;
    }
    return std::nullopt;
}

}  // namespace

int RunUpgrade(const CommandLine& line) {
    const QString& fileName = line.firmwareFile;
    const std::optional<UsbPrinterInfo> chosen = ChosenPrinter();
    auto printer = std::make_unique<PrinterSession>();
    if (!printer->Open())
        return ConnectFailureStatus();
    if (const std::optional<int> status = LoadImage(*printer, fileName))
        return *status;

    // Read before the image goes, on the same connection: what --wait compares with.
    UpgradedPrinter upgraded;
    const bool wait = line.waitSeconds > 0;
    if (wait && chosen) {
        upgraded.usb = *chosen;
        // A version that could not be read is not "none": nothing to compare with afterwards,
        // so nothing is sent.
        try {
            if (!BootLoaderMode)
                upgraded.firmwareBefore = TrimControl(GetFirmwareVersion());
        } catch (const PrinterSilenceError& silence) {
            PrintError(QStringLiteral("the printer did not answer: its firmware version was not "
                                      "read before the upgrade (%1). Nothing was sent.")
                           .arg(silence.Text()));
            return kExitNoAnswer;
        }
    }

    const bool packed = IsFwrFile(*FirmwareImage, fileName);
    try {
        if (!PrepareLoadedImage(*printer, fileName)) {
            // A packed file that does not extract, or the fresh connection a raw image goes to.
            if (packed) {
                PrintLoggedFailure(QStringLiteral("Extract error!"));
                return kExitBadFile;
            }
            return ConnectFailureStatus();
        }
    } catch (const PrinterAnswerError&) {
        throw;  // the printer's, not the file's: said by the program's end
    } catch (const CommandError& error) {
        // An inflate failure: the packed stream is damaged.
        PrintError(QStringLiteral("cannot extract the firmware file \"%1\": %2")
                       .arg(fileName, error.Text()));
        return kExitBadFile;
    }

    AddLogText(QStringLiteral("Sending data has started."), 0);
    TransferProgress progress(FirmwareImage->Size());
    TransferWatch watch;
    watch.blockSent = [&progress](qint64 sent) { progress.Sent(sent); };
    watch.stopReason = []() -> QString {
        if (StopSignal() != 0)
            return QStringLiteral("the program was ended by a signal");
        return {};
    };
    const TransferOutcome outcome = SendFirmwareImage(PrinterHandle, *FirmwareImage, watch);
    progress.Finish(outcome.sent);
    if (!outcome.Completed()) {
        const QString failure = TransferFailureText(outcome);
        AddLogText(failure, 0);
        PrintLoggedFailure(failure);
        return StopSignal() != 0 ? ExitStatusForSignal(StopSignal()) : kExitTransferFailed;
    }
    AddLogText(QStringLiteral("Sending data is completed."), 0);
    AddLogText(QStringLiteral("Wait for the device to reboot!"), 0);
    // The printer is closed and given back before it restarts.
    printer.reset();

    if (!wait)
        return kExitSuccess;
    if (!chosen) {
        PrintError(QStringLiteral("the printer was not found again to follow its restart"));
        return kExitNotVerified;
    }
    return CheckRestart(upgraded, std::chrono::seconds(line.waitSeconds));
}
