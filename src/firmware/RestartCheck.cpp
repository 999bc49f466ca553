#include "firmware/RestartCheck.h"

#include <QThread>

#include "acl/OidAccess.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/VisibleText.h"
#include "usb/PrinterChoice.h"
#include "usb/PrinterSession.h"
#include "usb/UsbIds.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often discovery looks whether the printer is still there, or there again.
constexpr milliseconds kPollInterval{200};
// A printer back on the bus may not take a connection or answer at once: it is asked again
// this often until the time is up.
constexpr milliseconds kRetryInterval{1000};

// The printer on the bus now, if it is there.
std::optional<UsbPrinterInfo> Find(const PrinterContext& context, const QByteArray& key) {
    for (const UsbPrinterInfo& printer : FindUsbPrinterInfos(context.access)) {
        if (IsChosenPrinter(printer, key))
            return printer;
    }
    return std::nullopt;
}

bool Asked(const std::function<bool()>& stopAsked) {
    return stopAsked && stopAsked();
}

// Sleeps up to `pause`, not past `deadline`; false when the watch is to end.
bool Sleep(milliseconds pause, Clock::time_point deadline, const std::function<bool()>& stopAsked) {
    const auto end = std::min(Clock::now() + pause, deadline);
    while (Clock::now() < end) {
        if (Asked(stopAsked))
            return false;
        QThread::msleep(20);
    }
    return !Asked(stopAsked);
}

RestartOutcome NotVerified(const QString& sentence, const QByteArray& now = {}) {
    RestartOutcome outcome;
    outcome.verdict = RestartOutcome::Verdict::NotVerified;
    outcome.sentence = sentence;
    outcome.firmwareNow = now;
    return outcome;
}

RestartOutcome Stopped() {
    RestartOutcome outcome;
    outcome.verdict = RestartOutcome::Verdict::Stopped;
    return outcome;
}

// A connection that may work a moment later: the node not there yet (or the printer driver not
// yet bound), its permissions not yet set, or a print service holding the printer while it looks
// at the new device.
bool WorthRetrying(FailureKind failure) {
    return failure == FailureKind::NotFound || failure == FailureKind::NoNode ||
           failure == FailureKind::NoAccess || failure == FailureKind::Busy;
}

// What one return of the printer showed: the outcome, and when the printer may restart again
// (it came back in boot-loader mode or with the old version) the line saying the watch goes on.
struct Return {
    RestartOutcome outcome;
    QString stillWatching;
};

// Reads what the printer that came back at `back` runs, until it answers or `deadline`; none
// when it left the bus again before it answered.
std::optional<Return> ReadReturn(const PrinterContext& context, const UpgradedPrinter& printer,
                                 const QByteArray& key, const UsbPrinterInfo& back,
                                 Clock::time_point deadline, std::chrono::seconds limit,
                                 const RestartEvents& events) {
    // A printer that writes its flash from the boot loader, or starts the old firmware first,
    // restarts once more with the new one.
    const Return bootLoader{
        NotVerified(QStringLiteral(
            "the printer came back in boot-loader mode: the new firmware did not start. Run the "
            "upgrade again with the same file; if it comes back in boot-loader mode again, ask the "
            "support desk for the right firmware for this printer.")),
        QStringLiteral("The printer came back in boot-loader mode: watching whether it restarts "
                       "again with the new firmware.")};
    if (IsBootLoaderPath(back.path))
        return bootLoader;

    // Its node may have another number now, or it may be back before the printer driver gave it
    // one: the serial number follows it to its node.
    const QByteArray choice = back.serial.isEmpty() ? back.path : back.serial;
    QByteArray now;
    for (;;) {
        // Another command of the program may hold the printer: asked again a moment later.
        if (const std::shared_ptr<void> hold =
                events.holdPrinter ? events.holdPrinter() : std::make_shared<bool>()) {
            PrinterSession session(context, choice);
            if (session.Open()) {
                if (session.BootLoader())
                    return bootLoader;
                // Just back, it may not answer yet: asked again, never taken for a version.
                try {
                    now = TrimControl(GetFirmwareVersion(session.Link()));
                } catch (const PrinterSilenceError&) {
                    now.clear();
                }
            } else if (!WorthRetrying(session.Failure().kind) || Clock::now() >= deadline) {
                RestartOutcome outcome;
                outcome.verdict = RestartOutcome::Verdict::Unreachable;
                outcome.failure = session.Failure();
                outcome.choice = session.Choice();
                return Return{outcome, {}};
            }
        }
        if (!now.isEmpty())
            break;
        if (!Find(context, key))
            return std::nullopt;
        if (Clock::now() >= deadline) {
            return Return{
                NotVerified(QStringLiteral("the printer came back but did not report its "
                                           "firmware version within %1 s. Read it later %2.")
                                .arg(limit.count())
                                .arg(events.readVersionLater)),
                {}};
        }
        if (!Sleep(kRetryInterval, deadline, events.stopAsked))
            return Return{Stopped(), {}};
    }

    if (!printer.firmwareBefore) {
        return Return{
            NotVerified(
                QStringLiteral("the printer came back with firmware version %1, but its version "
                               "before the upgrade was not read: compare it with the version the "
                               "support desk names for the file.")
                    .arg(VisibleBytes(now)),
                now),
            {}};
    }
    const QByteArray& before = *printer.firmwareBefore;
    if (!before.isEmpty() && now == before) {
        return Return{
            NotVerified(QStringLiteral("the printer came back with the old firmware version "
                                       "%1: the upgrade did not take. Check that the file is "
                                       "meant for this model, then run the upgrade again.")
                            .arg(VisibleBytes(now)),
                        now),
            QStringLiteral("The printer came back with the old firmware version %1: watching "
                           "whether it restarts again with the new firmware.")
                .arg(VisibleBytes(now))};
    }
    RestartOutcome outcome;
    outcome.verdict = RestartOutcome::Verdict::Verified;
    outcome.firmwareNow = now;
    return Return{outcome, {}};
}

RestartOutcome Follow(const PrinterContext& context, const UpgradedPrinter& printer,
                      std::chrono::seconds limit, const RestartEvents& events) {
    const std::function<bool()>& stopAsked = events.stopAsked;
    const auto say = [&events](const QString& line) {
        if (events.line)
            events.line(line);
    };
    const QByteArray key = printer.usb.serial.isEmpty() ? printer.usb.node : printer.usb.serial;
    const auto deadline = Clock::now() + limit;
    say(QStringLiteral("Waiting up to %1 s for the printer to restart.").arg(limit.count()));

    // The printer's last return in boot-loader mode or with the old version: the verdict when it
    // stays on the bus until the time is up.
    std::optional<RestartOutcome> lastReturn;
    for (;;) {
        while (Find(context, key)) {
            if (Clock::now() >= deadline) {
                if (lastReturn)
                    return *lastReturn;
                return NotVerified(
                    QStringLiteral(
                        "the printer did not restart within %1 s after the upgrade. It may still "
                        "be writing the firmware: do not switch it off. Read its version later %2; "
                        "if it is the old one, run the upgrade again.")
                        .arg(limit.count())
                        .arg(events.readVersionLater));
            }
            if (!Sleep(kPollInterval, deadline, stopAsked))
                return Stopped();
        }
        say(QStringLiteral("The printer has left the bus."));

        std::optional<UsbPrinterInfo> back;
        for (;;) {
            back = Find(context, key);
            if (back)
                break;
            if (Clock::now() >= deadline) {
                return NotVerified(
                    QStringLiteral(
                        "the printer did not come back within %1 s after the upgrade. Do not "
                        "switch it off while its display says it is writing the firmware; when it "
                        "stays dark or shows an error, switch it off and on, then run the upgrade "
                        "again with the same file.")
                        .arg(limit.count()));
            }
            if (!Sleep(kPollInterval, deadline, stopAsked))
                return Stopped();
        }
        say(QStringLiteral("The printer is back on the bus."));

        const std::optional<Return> result =
            ReadReturn(context, printer, key, *back, deadline, limit, events);
        if (!result)
            continue;
        if (result->stillWatching.isEmpty())
            return result->outcome;
        say(result->stillWatching);
        lastReturn = result->outcome;
    }
}

}  // namespace

RestartOutcome FollowRestart(const PrinterContext& context, const UpgradedPrinter& printer,
                             std::chrono::seconds limit, const RestartEvents& events) {
    try {
        return Follow(context, printer, limit, events);
    } catch (const CommandStopped&) {
        // Ended while it waited for the printer's answer.
        return Stopped();
    }
}

QString RestartWatchEndedLine() {
    return QStringLiteral(
        "The wait for the printer's restart was ended before its firmware version was read. It "
        "may still be writing the firmware: do not switch it off.");
}

QString FirmwareBeforeLine(const std::optional<QByteArray>& before) {
    if (!before)
        return QStringLiteral("Firmware before: not read (the printer did not answer)");
    return QStringLiteral("Firmware before: ") +
           (before->isEmpty() ? QStringLiteral("none (boot-loader mode)") : VisibleBytes(*before));
}

QString FirmwareNowLine(const QByteArray& now) {
    return QStringLiteral("Firmware now: ") + VisibleBytes(now);
}
