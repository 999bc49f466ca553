#include "app/RestartWatch.h"

#include <QMutex>
#include <atomic>
#include <thread>

#include "app/WindowContext.h"
#include "core/Environment.h"
#include "core/RunContext.h"

namespace {

constexpr std::chrono::seconds kDefaultLimit{300};

std::atomic_bool running = false;
std::atomic_bool endAsked = false;

// The watch's thread.
QMutex mutex;
std::thread watchThread;
// Held through Start and End: a command ending the watch while the sender starts it ends the
// new watch or finds none, never half of one.
QMutex lifeMutex;

QString Capitalized(QString sentence) {
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence;
}

// The watch's thread: follows the restart, says the outcome, records the upgrade.
void Watch(const PrinterContext& printers, const UpgradedPrinter& printer, UpgradeRecord record,
           std::chrono::seconds limit) {
    // Said on the watch's thread, the lines reach the window in order with those of the printer
    // sessions it opens (app/WindowContext), so that End() can show them before the command that
    // ended the watch logs its own.
    const auto say = [&printers](const QString& line) { printers.run.LogText(line, 0); };
    RestartEvents events;
    events.line = say;
    // A termination request ends the watch as it ends a transfer (the stop check).
    events.stopAsked = [&printers] { return endAsked || printers.run.StopAsked(); };
    events.readVersionLater = QStringLiteral("with Get Printer ID");

    record.firmwareBefore = QString::fromLatin1(printer.firmwareBefore.value_or(QByteArray()));
    record.outcome = UpgradeOutcome::NotVerified;
    RestartOutcome outcome;
    try {
        outcome = FollowRestart(printers, printer, limit, events);
    } catch (const std::exception&) {
        // The printer's answer could not be read: nothing was verified.
        outcome.verdict = RestartOutcome::Verdict::NotVerified;
        outcome.sentence =
            QStringLiteral(
                "the printer came back but its answer could not be read. Read its version %1.")
                .arg(events.readVersionLater);
    }
    switch (outcome.verdict) {
        case RestartOutcome::Verdict::Stopped:
            say(RestartWatchEndedLine());
            break;
        case RestartOutcome::Verdict::Unreachable:
            say(outcome.failure.text);
            break;
        case RestartOutcome::Verdict::Verified:
        case RestartOutcome::Verdict::NotVerified:
            if (!outcome.firmwareNow.isEmpty()) {
                say(FirmwareBeforeLine(printer.firmwareBefore));
                say(FirmwareNowLine(outcome.firmwareNow));
            }
            if (outcome.verdict == RestartOutcome::Verdict::NotVerified)
                say(Capitalized(outcome.sentence));
            break;
    }
    record.firmwareAfter = QString::fromLatin1(outcome.firmwareNow);
    if (outcome.verdict == RestartOutcome::Verdict::Verified)
        record.outcome = UpgradeOutcome::Verified;
    record.time = QDateTime::currentDateTime();
    AppendUpgradeRecord(record, say);
    running = false;
}

// Joins the watch's thread once it has ended or was asked to.
void Join() {
    std::thread ended;
    {
        QMutexLocker lock(&mutex);
        ended.swap(watchThread);
    }
    if (ended.joinable())
        ended.join();
}

// A watch still running when the program ends (a test's window that never closed) is ended
// before the statics it uses go.
struct EndAtExit {
    ~EndAtExit() {
        endAsked = true;
        Join();
    }
} endAtExit;

}  // namespace

namespace RestartWatch {

std::chrono::seconds Limit() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(kRestartWaitVariable, &ok);
    if (!ok || seconds < 0)
        return kDefaultLimit;
    return std::chrono::seconds(seconds);
}

void Start(const PrinterContext& printers, UpgradedPrinter printer, UpgradeRecord record) {
    const std::chrono::seconds limit = Limit();
    QMutexLocker life(&lifeMutex);
    endAsked = true;
    Join();
    endAsked = false;
    running = true;
    QMutexLocker lock(&mutex);
    watchThread = std::thread([&printers, printer = std::move(printer), record = std::move(record),
                               limit] { Watch(printers, printer, record, limit); });
}

void End() {
    {
        QMutexLocker life(&lifeMutex);
        endAsked = true;
        Join();
        endAsked = false;
    }
    ShowLinesSaidElsewhere();
}

bool Running() {
    return running;
}

bool EndAsked() {
    return endAsked;
}

}  // namespace RestartWatch
