// upgrade: the window's Upgrade Firmware on the same preparation and the same 2048-byte
// transfer, run on this thread with a progress line, and with --wait the check that the printer
// came back with new firmware; then the upgrade's line in the history.

#include <QFile>
#include <algorithm>
#include <optional>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/SendQuestion.h"
#include "cli/StopSignals.h"
#include "cli/TransferProgress.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "firmware/FirmwareSender.h"
#include "firmware/RestartCheck.h"
#include "firmware/UpgradeHistory.h"
#include "firmware/UpgradeJob.h"
#include "usb/PrinterSession.h"

namespace {

// upgrade --wait: follows the printer's restart and says how it went: "Firmware before: X" and
// "Firmware now: Y" on stdout once a version was read, a sentence saying what to do when the
// upgrade is not verified. The exit status.
int CheckRestart(UpgradeJob& job, const RunContext& context) {
    RestartEvents events;
    events.line = [&context](const QString& line) { context.LogText(line, 0); };
    events.stopAsked = [] { return StopSignal() != 0; };
    events.readVersionLater = QStringLiteral("with \"korvex-firmware id\"");
    const RestartOutcome& outcome = job.FollowRestart(events);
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
        PrintResult(FirmwareBeforeLine(job.FirmwareBefore()));
        PrintResult(FirmwareNowLine(outcome.firmwareNow));
    }
    if (outcome.verdict == RestartOutcome::Verdict::NotVerified) {
        PrintError(outcome.sentence);
        return kExitNotVerified;
    }
    return kExitSuccess;
}

// The exit status of a job that ended before its transfer, its reason said as the step's.
int PreparationFailureStatus(const UpgradeJob& job, const PrinterSession& printer) {
    switch (job.Ended()) {
        case UpgradeStep::AlreadyCurrent:
            return kExitSuccess;  // the log said so; nothing to do
        case UpgradeStep::Load:
            PrintLoggedFailure(job.Failure());
            return kExitBadFile;
        case UpgradeStep::VersionBefore:
            // A version that could not be read is not "none": nothing to compare with
            // afterwards, so nothing is sent.
            PrintError(QStringLiteral("the printer did not answer: its firmware version was not "
                                      "read before the upgrade (%1). Nothing was sent.")
                           .arg(job.Failure()));
            return kExitNoAnswer;
        default:
            // A packed file that does not extract, or the fresh connection a raw image goes to.
            if (job.Packed()) {
                PrintLoggedFailure(job.Failure());
                return kExitBadFile;
            }
            return ConnectFailureStatus(printer);
    }
}

// Prepares the job on the open printer; the exit status when it ends there. Asked, the file is
// loaded and extracted first, then the technician sees what is about to happen and says yes
// before the printer is prompted.
std::optional<int> Prepare(UpgradeJob& job, PrinterSession& printer, const QString& fileName,
                           bool ask) {
    try {
        if (ask) {
            if (!job.PrepareImage())
                return PreparationFailureStatus(job, printer);
            if (!ConfirmSending({PlanOf(printer)}, fileName, job.FileBytes(), job.FileSha256())) {
                PrintError(QStringLiteral("the upgrade was not confirmed: nothing was sent"));
                return kExitFailure;
            }
            if (!job.PrepareOnPrinter(printer))
                return PreparationFailureStatus(job, printer);
            return std::nullopt;
        }
        if (!job.Prepare(printer))
            return PreparationFailureStatus(job, printer);
    } catch (const PrinterAnswerError&) {
        throw;  // the printer's, not the file's: said by the program's end
    } catch (const PrinterSilenceError&) {
        throw;
    } catch (const CommandStopped&) {
        throw;  // a stop or a replay that went its own way, said by the program's end
    } catch (const CommandError& error) {
        if (job.Ended() == UpgradeStep::Load) {
            PrintError(error.Text());
            return kExitBadFile;
        }
        if (job.Ended() != UpgradeStep::Preparation)
            throw;
        // An inflate failure: the packed stream is damaged.
        PrintError(QStringLiteral("cannot extract the firmware file \"%1\": %2")
                       .arg(fileName, error.Text()));
        return kExitBadFile;
    }
    return std::nullopt;
}

}  // namespace

void WarnAboutFile(const RunContext& run, const QString& line) {
    run.LogText(line, 0);
    // A quiet run shows no log: the warning goes to stderr all the same.
    if (ConsoleVerbosity() == Verbosity::Quiet)
        PrintError(QStringLiteral("warning: ") + line);
}

UpgradeRequest UpgradeRequestOf(const CommandLine& line, const PrinterContext& printers) {
    UpgradeRequest request;
    request.file = line.firmwareFile;
    request.program = QStringLiteral("korvex-firmware");
    request.restartLimit = std::chrono::seconds(std::max(line.waitSeconds, 0));
    request.versionBeforeRequired = true;
    request.unlessVersion = line.unlessVersion.toLatin1();
    request.refuseNotFirmware = !line.force;
    request.warn = [&printers](const QString& text) { WarnAboutFile(printers.run, text); };
    return request;
}

QString SignalStopReason() {
    if (StopSignal() != 0)
        return QStringLiteral("the program was ended by a signal");
    return {};
}

int RunUpgrade(const CommandLine& line, const PrinterContext& printers) {
    if (line.allPrinters || line.printers.size() > 1 || line.json)
        return RunFleetUpgrade(line, printers);
    UpgradeJob job(printers, UpgradeRequestOf(line, printers));

    auto printer = std::make_unique<PrinterSession>(printers, line.printer);
    if (!OpenChosenPrinter(*printer))
        return ConnectFailureStatus(*printer);
    if (const std::optional<int> status =
            Prepare(job, *printer, line.firmwareFile, AsksBeforeSending(line.yes)))
        return *status;

    std::optional<TransferProgress> progress;
    UpgradeEvents events;
    events.line = [&progress, &job, &printers](const QString& text, int32_t, bool) {
        printers.run.LogText(text, 0);
        // The progress line starts under the first line.
        if (!progress)
            progress.emplace(job.ImageSize());
    };
    events.blockSent = [&progress](qint64 sent) { progress->Sent(sent); };
    events.ended = [&progress](const TransferOutcome& outcome) { progress->Finish(outcome.sent); };
    events.stopReason = SignalStopReason;
    const TransferOutcome& outcome = job.Transfer(*printer, events);
    if (!outcome.Completed()) {
        PrintLoggedFailure(TransferFailureText(outcome));
        return StopSignal() != 0 ? ExitStatusForSignal(StopSignal()) : kExitTransferFailed;
    }
    // The printer is closed and given back before it restarts.
    printer.reset();
    if (!job.FollowsRestart())
        return kExitSuccess;
    return CheckRestart(job, printers.run);
}
