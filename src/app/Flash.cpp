#include "app/Flash.h"

#include <QCoreApplication>
#include <QMutex>

#include "app/TForm1.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "core/Synchronize.h"
#include "usb/PrinterSession.h"

namespace {

constexpr uint kStackSize = 4 * 1024 * 1024;

// The window has closed: stop, and no longer wait for the window to take a report.
std::atomic_bool stopRequested = false;
// The program is ending: stop with the failure report; the window still takes the reports.
std::atomic_bool ending = false;
// Guards running, endReason and tally.
QMutex runningMutex;
Flash* running = nullptr;
QString endReason;
Flash::Tally tally;

QString EndReason() {
    QMutexLocker lock(&runningMutex);
    return endReason;
}

}  // namespace

Flash::Flash(std::unique_ptr<PrinterSession> printer) : printer_(std::move(printer)) {}

Flash::~Flash() = default;

void Flash::Start(std::unique_ptr<PrinterSession> printer) {
    auto* sender = new Flash(std::move(printer));
    connect(sender, &QThread::finished, sender, &QObject::deleteLater);
    {
        QMutexLocker lock(&runningMutex);
        running = sender;
        ++tally.started;
    }
    stopRequested = false;
    sender->setStackSize(kStackSize);
    sender->start(QThread::NormalPriority);
}

bool Flash::Running() {
    QMutexLocker lock(&runningMutex);
    return running != nullptr;
}

Flash::Tally Flash::Transfers() {
    QMutexLocker lock(&runningMutex);
    return tally;
}

void Flash::EndTransfers(const QString& reason) {
    {
        QMutexLocker lock(&runningMutex);
        endReason = reason;
    }
    ending = true;
}

void Flash::StopAndWait() {
    stopRequested = true;
    Flash* sender = nullptr;
    {
        QMutexLocker lock(&runningMutex);
        sender = running;
    }
    // Called on the window thread, so the sender's deferred deletion cannot run meanwhile; once
    // stop is requested the sender no longer waits for the window thread either.
    if (sender != nullptr)
        sender->wait();
}

void Flash::Report(const ProgressReport& report, bool wait) {
    const auto show = [this, report] {
        Percent = report.percent;
        StatusText = report.statusText;
        Finished = report.finished;
        UpdateProgress();
    };
    if (wait) {
        Synchronize(show, &stopRequested);
        return;
    }
    // Queued behind the reports before it, so the window shows them in the order they were made.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

void Flash::Execute() {
    Report({0, QStringLiteral("Sending data has started."), 0}, false);

    TransferWatch watch;
    watch.progress = [this](int32_t percent) { Report({percent, {}, 0}, false); };
    watch.stopReason = []() -> QString {
        if (stopRequested)
            return QStringLiteral("the program was closed");
        if (ending)
            return EndReason();
        return {};
    };
    const TransferOutcome outcome = SendFirmwareImage(PrinterHandle, *FirmwareImage, watch);
    // The bar shows how far the printer got: the whole image, or the blocks it took.
    const int32_t percent =
        outcome.Completed() || outcome.total > 0 ? TransferPercent(outcome.sent, outcome.total) : 0;

    // All bits set in `finished`: the commands may run again.
    if (outcome.Completed()) {
        Report({percent, QStringLiteral("Sending data is completed."), -1}, true);
        Report({percent, QStringLiteral("Wait for the device to reboot!"), -1}, true);
    } else {
        Report({percent, TransferFailureText(outcome), -1}, true);
    }

    QMutexLocker lock(&runningMutex);
    if (outcome.Completed())
        ++tally.completed;
    // No longer running before the printer is given back: the next command that takes it may
    // start a sender of its own at once, and Running() must then speak of that one. Ending the
    // session closes the printer, drops the image and gives the claim back.
    if (running == this)
        running = nullptr;
    printer_.reset();
}

void Flash::UpdateProgress() {
    Form1->ProgressBar1->setValue(Percent);
    Form1->setWindowTitle(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" (") +
                          QString::number(Percent) + QStringLiteral("%)"));
    if (!StatusText.isEmpty())
        AddLogText(StatusText, 0);
    // Every control is set before the window handles its events: a later report that runs inside
    // them then sets its own state last, so the window always ends on the newest report.
    const bool enabled = Finished != 0;
    Form1->Button1->setEnabled(enabled);
    Form1->Button2->setEnabled(enabled);
    Form1->Button9->setEnabled(enabled);
    Form1->Button10->setEnabled(enabled);
    Form1->TabSheet2->setEnabled(enabled);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
