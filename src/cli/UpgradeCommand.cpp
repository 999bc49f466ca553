// upgrade: the window's Upgrade Firmware on the same preparation and the same 2048-byte
// transfer, run on this thread with a progress line, and with --wait the check that the printer
// came back with new firmware; then the upgrade's line in the history.

#include <QFile>
#include <optional>

#include "acl/OidAccess.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/StopSignals.h"
#include "cli/TransferProgress.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareSender.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/RestartCheck.h"
#include "firmware/UpgradeHistory.h"
#include "usb/PrinterSession.h"

namespace {

// Reads the firmware file into the session's image; the exit status when it is refused or
// unreadable.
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

// Appends the upgrade's record to the history, once the upgrade (with --wait, its check) is over.
// A history that cannot be written costs a log line, never the exit status.
void Record(const RunContext& context, std::optional<UpgradeRecord>& record) {
    if (!record)
        return;
    record->time = QDateTime::currentDateTime();
    AppendUpgradeRecord(*record, [&context](const QString& line) { context.LogText(line, 0); });
}

// upgrade --wait: follows the printer's restart and says how it went: "Firmware before: X" and
// "Firmware now: Y" on stdout once a version was read, a sentence saying what to do when the
// upgrade is not verified. The exit status; `firmwareNow` receives the version read.
int CheckRestart(const PrinterContext& printers, const UpgradedPrinter& printer,
                 std::chrono::seconds limit, QByteArray& firmwareNow) {
    const RunContext& context = printers.run;
    RestartEvents events;
    events.line = [&context](const QString& line) { context.LogText(line, 0); };
    events.stopAsked = [] { return StopSignal() != 0; };
    events.readVersionLater = QStringLiteral("with \"korvex-firmware id\"");
    const RestartOutcome outcome = FollowRestart(printers, printer, limit, events);
    firmwareNow = outcome.firmwareNow;
    switch (outcome.verdict) {
        case RestartOutcome::Verdict::Stopped:
            context.LogText(RestartWatchEndedLine(), 0);
            PrintLoggedFailure(RestartWatchEndedLine());
            return ExitStatusForSignal(StopSignal());
        case RestartOutcome::Verdict::Unreachable:
            return ConnectFailureStatus(outcome.failure, outcome.choice);
        case RestartOutcome::Verdict::Verified:
        case RestartOutcome::Verdict::NotVerified:
            break;
    }
    if (!outcome.firmwareNow.isEmpty()) {
        PrintResult(FirmwareBeforeLine(printer.firmwareBefore));
        PrintResult(FirmwareNowLine(outcome.firmwareNow));
    }
    if (outcome.verdict == RestartOutcome::Verdict::NotVerified) {
        PrintError(outcome.sentence);
        return kExitNotVerified;
    }
    return kExitSuccess;
}

}  // namespace

int RunUpgrade(const CommandLine& line, const PrinterContext& printers) {
    const QString& fileName = line.firmwareFile;
    auto printer = std::make_unique<PrinterSession>(printers, line.printer);
    if (!OpenChosenPrinter(*printer))
        return ConnectFailureStatus(*printer);
    if (const std::optional<int> status = LoadImage(*printer, fileName))
        return *status;

    // Read before the image goes, on the same connection: what --wait compares with. The
    // printer is known by what discovery found when connecting.
    UpgradedPrinter upgraded;
    upgraded.usb = printer->Printer();
    const bool wait = line.waitSeconds > 0;
    if (wait) {
        // A version that could not be read is not "none": nothing to compare with afterwards,
        // so nothing is sent.
        try {
            upgraded.firmwareBefore = printer->BootLoader()
                                          ? QByteArray()
                                          : TrimControl(GetFirmwareVersion(printer->Link()));
        } catch (const PrinterSilenceError& silence) {
            PrintError(QStringLiteral("the printer did not answer: its firmware version was not "
                                      "read before the upgrade (%1). Nothing was sent.")
                           .arg(silence.Text()));
            return kExitNoAnswer;
        }
    }

    const bool packed = IsFwrFile(*printer->Image(), fileName);
    try {
        if (!PrepareLoadedImage(*printer, fileName)) {
            // A packed file that does not extract, or the fresh connection a raw image goes to.
            if (packed) {
                PrintLoggedFailure(QStringLiteral("Extract error!"));
                return kExitBadFile;
            }
            return ConnectFailureStatus(*printer);
        }
    } catch (const PrinterAnswerError&) {
        throw;  // the printer's, not the file's: said by the program's end
    } catch (const CommandError& error) {
        // An inflate failure: the packed stream is damaged.
        PrintError(QStringLiteral("cannot extract the firmware file \"%1\": %2")
                       .arg(fileName, error.Text()));
        return kExitBadFile;
    }

    std::optional<TransferProgress> progress;
    UpgradeEvents events;
    events.line = [&progress, &printer](const QString& text, int32_t, bool) {
        printer->Context().run.LogText(text, 0);
        // The progress line starts under the first line.
        if (!progress)
            progress.emplace(printer->Image()->Size());
    };
    events.blockSent = [&progress](qint64 sent) { progress->Sent(sent); };
    events.ended = [&progress](const TransferOutcome& outcome) { progress->Finish(outcome.sent); };
    events.stopReason = []() -> QString {
        if (StopSignal() != 0)
            return QStringLiteral("the program was ended by a signal");
        return {};
    };
    const TransferOutcome outcome = TransferImage(*printer, events);
    std::optional<UpgradeRecord> record =
        TakeUpgradeRecord(*printer, outcome, QStringLiteral("korvex-firmware"));
    if (record)
        record->firmwareBefore =
            QString::fromLatin1(upgraded.firmwareBefore.value_or(QByteArray()));
    if (!outcome.Completed()) {
        PrintLoggedFailure(TransferFailureText(outcome));
        Record(printers.run, record);
        return StopSignal() != 0 ? ExitStatusForSignal(StopSignal()) : kExitTransferFailed;
    }
    // The printer is closed and given back before it restarts.
    printer.reset();

    if (!wait) {
        Record(printers.run, record);
        return kExitSuccess;
    }
    QByteArray firmwareNow;
    int status = kExitNotVerified;
    if (record)
        record->outcome = UpgradeOutcome::NotVerified;
    try {
        status =
            CheckRestart(printers, upgraded, std::chrono::seconds(line.waitSeconds), firmwareNow);
    } catch (...) {
        // A check that ended in an error (the printer's answer unreadable) verified nothing.
        Record(printers.run, record);
        throw;
    }
    if (record) {
        record->firmwareAfter = QString::fromLatin1(firmwareNow);
        if (status == kExitSuccess)
            record->outcome = UpgradeOutcome::Verified;
    }
    Record(printers.run, record);
    return status;
}
