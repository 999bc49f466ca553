// upgrade for several printers at once (--all, several --printer, --json): the image prepared
// once, then each printer's own upgrade job on its own thread, with its own log lines, progress
// row, stop, --wait and history record; at the end one summary of every printer.

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <algorithm>
#include <optional>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/PrinterRoster.h"
#include "cli/PrinterThreads.h"
#include "cli/SendQuestion.h"
#include "cli/StopSignals.h"
#include "cli/TextTable.h"
#include "cli/TransferProgress.h"
#include "core/Errors.h"
#include "core/VisibleText.h"
#include "firmware/FirmwareSender.h"
#include "firmware/RestartCheck.h"
#include "firmware/UpgradeHistory.h"
#include "firmware/UpgradeJob.h"
#include "usb/PrinterSession.h"

namespace {

// How one printer's upgrade ended, for the summary.
struct PrinterUpgrade {
    RosterEntry entry;
    // "verified", "completed", "not-verified", "failed", "stopped" (as the history says them),
    // "already current", or "not-sent" when it ended before its transfer.
    QString outcome = QStringLiteral("not-sent");
    int status = kExitSuccess;
    QString reason;
    QByteArray before;
    QByteArray after;
    qint64 sent = 0;
    qint64 total = 0;
    // The file's checksum, and when the printer's history record was written (null: none was).
    QByteArray sha256;
    QDateTime recordedAt;

    void Fail(int code, const QString& why) {
        status = code;
        reason = why;
    }
};

int StopStatus() {
    return StopSignal() != 0 ? ExitStatusForSignal(StopSignal()) : int(kExitFailure);
}

void FollowRestart(UpgradeJob& job, const PrinterContext& context, PrinterUpgrade& result) {
    RestartEvents events;
    events.line = [&context](const QString& line) { context.run.LogText(line, 0); };
    events.stopAsked = [] { return StopSignal() != 0; };
    events.readVersionLater = QStringLiteral("with \"korvex-firmware id\"");
    // Until the printer is seen back with new firmware, the upgrade is not verified: also when
    // reading its answer throws.
    result.outcome = QStringLiteral("not-verified");
    const RestartOutcome& outcome = job.FollowRestart(events);
    result.after = outcome.firmwareNow;
    switch (outcome.verdict) {
        case RestartOutcome::Verdict::Verified:
            result.outcome = QStringLiteral("verified");
            return;
        case RestartOutcome::Verdict::NotVerified:
            return result.Fail(kExitNotVerified, outcome.sentence);
        case RestartOutcome::Verdict::Stopped:
            return result.Fail(StopStatus(), RestartWatchEndedLine());
        case RestartOutcome::Verdict::Unreachable:
            return result.Fail(ConnectFailureCode(outcome.failure), outcome.failure.text);
    }
}

// One printer's whole upgrade on its own session; `row` is its progress row.
void UpgradeOne(const UpgradeJob& prepared, const PrinterContext& program, qsizetype row,
                PrinterUpgrade& result) {
    const PrinterContext context = PrinterContextFor(program, result.entry.Label());
    result.total = prepared.ImageSize();
    if (result.entry.failure)
        return result.Fail(ConnectFailureCode(result.entry.failure), result.entry.failure.text);
    const std::unique_ptr<UpgradeJob> job = prepared.ForPrinter(context);
    result.sha256 = job->FileSha256();
    // However the job ends from here, its record's time goes into the summary.
    const auto noteRecord = qScopeGuard([&] { result.recordedAt = job->RecordedAt(); });
    auto session = std::make_unique<PrinterSession>(context, result.entry.printer.path);
    if (!session->Open())
        return result.Fail(ConnectFailureCode(session->Failure()), session->Failure().text);
    const bool ready = job->PrepareOnPrinter(*session);
    result.before = job->FirmwareBefore().value_or(QByteArray());
    if (!ready) {
        switch (job->Ended()) {
            case UpgradeStep::AlreadyCurrent:
                result.outcome = QStringLiteral("already current");
                return;
            case UpgradeStep::VersionBefore:
                return result.Fail(kExitNoAnswer,
                                   QStringLiteral("the printer did not answer: its firmware "
                                                  "version was not read before the upgrade "
                                                  "(%1). Nothing was sent.")
                                       .arg(job->Failure()));
            default:
                return result.Fail(ConnectFailureCode(session->Failure()), job->Failure());
        }
    }

    std::optional<TransferProgress> progress;
    UpgradeEvents events;
    events.line = [&](const QString& text, int32_t, bool) {
        context.run.LogText(text, 0);
        if (!progress)
            progress.emplace(job->ImageSize(), row, result.entry.Label());
    };
    events.blockSent = [&progress](qint64 sent) { progress->Sent(sent); };
    events.ended = [&progress](const TransferOutcome& outcome) { progress->Finish(outcome.sent); };
    events.stopReason = SignalStopReason;
    // From here on a failure may have left bytes in the printer.
    result.outcome = QStringLiteral("failed");
    const TransferOutcome& outcome = job->Transfer(*session, events);
    result.sent = outcome.sent;
    if (!outcome.Completed()) {
        result.outcome = outcome.stopped ? QStringLiteral("stopped") : QStringLiteral("failed");
        return result.Fail(outcome.stopped ? StopStatus() : int(kExitTransferFailed),
                           TransferFailureText(outcome));
    }
    result.outcome = QStringLiteral("completed");
    // The printer is closed and given back before it restarts.
    session.reset();
    if (job->FollowsRestart())
        FollowRestart(*job, context, result);
}

QString Dash(const QByteArray& text) {
    return text.isEmpty() ? QStringLiteral("-") : VisibleText(QString::fromLatin1(text));
}

void PrintSummaryTable(const std::vector<PrinterUpgrade>& results) {
    QList<QStringList> rows{{QStringLiteral("PRINTER"), QStringLiteral("SERIAL"),
                             QStringLiteral("BEFORE"), QStringLiteral("AFTER"),
                             QStringLiteral("BYTES"), QStringLiteral("OUTCOME")}};
    for (const PrinterUpgrade& result : results) {
        rows.append({VisibleText(result.entry.Label()),
                     result.entry.printer.serial.isEmpty()
                         ? QStringLiteral("-")
                         : VisibleText(QString::fromUtf8(result.entry.printer.serial)),
                     Dash(result.before), Dash(result.after),
                     QStringLiteral("%1 of %2").arg(result.sent).arg(result.total),
                     result.outcome});
    }
    PrintTable(rows);
}

QJsonObject JsonOf(const PrinterUpgrade& result) {
    return QJsonObject{
        {QStringLiteral("path"), result.entry.Label()},
        {QStringLiteral("usbSerial"), QString::fromUtf8(result.entry.printer.serial)},
        {QStringLiteral("firmwareBefore"), QString::fromLatin1(result.before)},
        {QStringLiteral("firmwareAfter"), QString::fromLatin1(result.after)},
        {QStringLiteral("sentBytes"), result.sent},
        {QStringLiteral("imageBytes"), result.total},
        {QStringLiteral("sha256"), QString::fromLatin1(result.sha256)},
        {QStringLiteral("outcome"), result.outcome},
        {QStringLiteral("exitStatus"), result.status},
        {QStringLiteral("reason"), result.reason},
        // The history record's time, as the history writes it; empty when none was written.
        {QStringLiteral("time"),
         result.recordedAt.isValid() ? TimeWithOffset(result.recordedAt) : QString()},
    };
}

void PrintSummaryJson(const QString& file, const std::vector<PrinterUpgrade>& results, int status,
                      const QString& reason) {
    QJsonArray printers;
    for (const PrinterUpgrade& result : results) printers.append(JsonOf(result));
    QJsonObject document{
        {QStringLiteral("file"), QFileInfo(file).absoluteFilePath()},
        {QStringLiteral("exitStatus"), status},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("printers"), printers},
    };
    // A failed run carries the error every command's document carries.
    if (status != kExitSuccess) {
        QString message = reason;
        for (const PrinterUpgrade& result : results) {
            if (message.isEmpty() && result.status != kExitSuccess)
                message = QStringLiteral("%1: %2").arg(result.entry.Label(), result.reason);
        }
        document.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("exitStatus"), status},
                                                             {QStringLiteral("message"), message}});
    }
    PrintJson(document);
}

// Asks the technician at the terminal, once for every printer, each read at once for what the
// question shows.
bool Confirmed(const UpgradeJob& prepared, const QString& file, const PrinterContext& program,
               const std::vector<PrinterUpgrade>& results) {
    std::vector<PlannedPrinter> plans(results.size());
    RunOnEach(qsizetype(plans.size()), [&](qsizetype index) {
        const RosterEntry& entry = results[size_t(index)].entry;
        PlannedPrinter& plan = plans[size_t(index)];
        plan.path = entry.Label();
        plan.serial = QString::fromUtf8(entry.printer.serial);
        const PrinterContext context = PrinterContextFor(program, entry.Label());
        PrinterSession session(context, entry.printer.path);
        if (entry.failure || !session.Open()) {
            plan.firmware = QStringLiteral("not reached (%1)")
                                .arg(entry.failure ? entry.failure.text : session.Failure().text);
            return;
        }
        plan = PlanOf(session);
    });
    return ConfirmSending(QList<PlannedPrinter>(plans.begin(), plans.end()), file,
                          prepared.FileBytes(), prepared.FileSha256());
}

// The file's refusal, as the single-printer upgrade says it; its exit status.
std::optional<int> PrepareImage(UpgradeJob& job, const QString& fileName, QString& reason) {
    try {
        if (job.PrepareImage())
            return std::nullopt;
        reason = job.Failure();
        PrintLoggedFailure(reason);
    } catch (const CommandError& error) {
        // A file that cannot be read, or a packed stream that does not inflate.
        reason = job.Ended() == UpgradeStep::Load
                     ? error.Text()
                     : QStringLiteral("cannot extract the firmware file \"%1\": %2")
                           .arg(fileName, error.Text());
        PrintError(reason);
    }
    return kExitBadFile;
}

}  // namespace

int RunFleetUpgrade(const CommandLine& line, const PrinterContext& printers) {
    UpgradeJob prepared(printers, UpgradeRequestOf(line, printers));

    std::vector<PrinterUpgrade> results;
    QString reason;
    int status = kExitSuccess;
    if (const std::optional<int> refused = PrepareImage(prepared, line.firmwareFile, reason)) {
        status = *refused;
    } else {
        PrinterRoster roster = ChooseRoster(printers, line.printers, true);
        // --json alone asks nothing more of the printers than the upgrade without it: the first
        // of ours.
        if (!line.allPrinters && line.printers.isEmpty() && roster.entries.size() > 1)
            roster.entries.resize(1);
        for (const RosterEntry& entry : roster.entries) {
            results.emplace_back();
            results.back().entry = entry;
        }
        if (results.empty()) {
            reason = roster.noneFound ? QStringLiteral("no USB printer found")
                                      : QStringLiteral("no printer of ours found");
            PrintError(reason);
            status = kExitNoPrinter;
        }
        if (!results.empty() && AsksBeforeSending(line.yes) &&
            !Confirmed(prepared, line.firmwareFile, printers, results)) {
            PrintError(QStringLiteral("the upgrade was not confirmed: nothing was sent"));
            return kExitFailure;
        }
        RunOnEach(qsizetype(results.size()), [&](qsizetype index) {
            PrinterUpgrade& result = results[size_t(index)];
            try {
                UpgradeOne(prepared, printers, index, result);
            } catch (...) {
                const CaughtFailure failure = CurrentFailure();
                result.Fail(failure.status, failure.reason);
            }
        });
        EndProgress();
    }

    // The first failure in printer order sets the exit status; each is said once more here, as
    // the lines of several printers may have run together.
    for (const PrinterUpgrade& result : results) {
        if (result.status == kExitSuccess)
            continue;
        PrintError(QStringLiteral("%1: %2").arg(result.entry.Label(), result.reason));
        if (status == kExitSuccess)
            status = result.status;
    }
    if (line.json)
        PrintSummaryJson(line.firmwareFile, results, status, reason);
    else if (!results.empty())
        PrintSummaryTable(results);
    return status;
}
