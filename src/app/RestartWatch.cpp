#include "app/RestartWatch.h"

#include <QMutex>
#include <atomic>
#include <thread>

#include "app/PrinterClaim.h"
#include "app/WindowContext.h"
#include "core/Environment.h"
#include "core/RunContext.h"
#include "firmware/UpgradeJob.h"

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

// The watch's thread: follows the restart, says the outcome; the job records the upgrade.
void Watch(UpgradeJob& job) {
    // Said on the watch's thread, the lines reach the window in order with those of the printer
    // sessions it opens (app/WindowContext), so that End() can show them before the command that
    // ended the watch logs its own.
    const RunContext& context = job.Context().run;
    const auto say = [&context](const QString& line) { context.LogText(line, 0); };
    RestartEvents events;
    events.line = say;
    // A termination request ends the watch as it ends a transfer (the stop check).
    events.stopAsked = [&context] { return endAsked || context.StopAsked(); };
    events.readVersionLater = QStringLiteral("with Get Printer ID");
    // Other commands run while the watch waits: it reads the version once none holds the printer.
    events.holdPrinter = &HoldPrinterQuietly;

    RestartOutcome outcome;
    try {
        outcome = job.FollowRestart(events);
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
                say(FirmwareBeforeLine(job.FirmwareBefore()));
                say(FirmwareNowLine(outcome.firmwareNow));
            }
            if (outcome.verdict == RestartOutcome::Verdict::NotVerified)
                say(Capitalized(outcome.sentence));
            break;
    }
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

void Start(std::unique_ptr<UpgradeJob> job) {
    QMutexLocker life(&lifeMutex);
    endAsked = true;
    Join();
    endAsked = false;
    running = true;
    QMutexLocker lock(&mutex);
    watchThread = std::thread([job = std::move(job)] { Watch(*job); });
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
