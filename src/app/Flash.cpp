#include "app/Flash.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

#include "app/ClaimedPrinter.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "core/ProgramVersion.h"
#include "core/RunContext.h"
#include "firmware/FirmwareUpgrade.h"

namespace {

constexpr uint kStackSize = 4 * 1024 * 1024;

const QString kClosedReason = QStringLiteral("the program was closed");

// The window has closed: stop, and no longer wait for the window to take a report.
std::atomic_bool stopRequested = false;
// The technician confirmed closing the window during this transfer: stop with the failure report.
std::atomic_bool closing = false;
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

Flash::Flash(std::unique_ptr<ClaimedPrinter> printer, std::optional<UpgradedPrinter> upgraded)
    : printer_(std::move(printer)), upgraded_(std::move(upgraded)) {}

Flash::~Flash() = default;

void Flash::Start(std::unique_ptr<ClaimedPrinter> printer,
                  std::optional<UpgradedPrinter> upgraded) {
    auto* sender = new Flash(std::move(printer), std::move(upgraded));
    connect(sender, &QThread::finished, sender, &QObject::deleteLater);
    {
        QMutexLocker lock(&runningMutex);
        running = sender;
        ++tally.started;
    }
    stopRequested = false;
    closing = false;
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

bool Flash::StopAsked() {
    return stopRequested || closing || ending;
}

void Flash::StopForClose() {
    closing = true;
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
    quint64 number = 0;
    {
        QMutexLocker lock(&reportMutex_);
        reports_.enqueue(report);
        number = ++reportsMade_;
    }
    // The sender object lives on the window's thread: the call runs there, and is dropped with
    // the object should the window never get to it.
    QMetaObject::invokeMethod(
        this, [this] { ShowReports(); }, Qt::QueuedConnection);
    if (!wait)
        return;
    QMutexLocker lock(&reportMutex_);
    // A window that has closed no longer shows anything: the sender goes on to its end.
    while (reportsShown_ < number && !stopRequested) reportShown_.wait(&reportMutex_, 20);
}

void Flash::ShowReports() {
    // Reports never show inside each other: one that comes in while another is on the screen
    // (the window handling its events there) is shown after it, by this loop.
    if (showingReport_ || Form1 == nullptr)
        return;
    showingReport_ = true;
    for (;;) {
        {
            QMutexLocker lock(&reportMutex_);
            if (reports_.isEmpty())
                break;
            const ProgressReport report = reports_.dequeue();
            Percent = report.percent;
            StatusText = report.statusText;
            Finished = report.finished;
            Failed = report.failed;
        }
        // Showing a report lets the window handle its events, among them the deletion of a
        // sender that has ended meanwhile: nothing of it may be touched after that.
        const QPointer<Flash> alive(this);
        UpdateProgress();
        if (!alive)
            return;
    }
    showingReport_ = false;
}

void Flash::ReportTakenIn() {
    QMutexLocker lock(&reportMutex_);
    ++reportsShown_;
    reportShown_.wakeAll();
}

void Flash::Execute() {
    UpgradeEvents events;
    // The end lines of a failure leave the bare title in the caption.
    bool failed = false;
    int32_t endPercent = 0;
    events.ended = [&failed](const TransferOutcome& outcome) { failed = !outcome.Completed(); };
    // Every line is shown before the sender goes on: the first before the first block, so from
    // then on no printer command can be started; the end lines after the printer has taken the
    // last byte, with all bits set in `finished`: the commands may run again.
    events.line = [this, &failed, &endPercent](const QString& line, int32_t percent, bool end) {
        if (end)
            endPercent = percent;
        Report({percent, line, end ? -1 : 0, end && failed}, true);
    };
    events.progress = [this](int32_t percent) { Report({percent, {}, 0}, false); };
    events.stopReason = []() -> QString {
        if (stopRequested || closing)
            return kClosedReason;
        if (ending)
            return EndReason();
        return {};
    };
    const TransferOutcome outcome = TransferImage(printer_->session, events);

    std::optional<UpgradeRecord> record =
        TakeUpgradeRecord(printer_->session, outcome, QStringLiteral("KorvexFirmwareUpgrade"));
    if (record && outcome.Completed() && upgraded_) {
        // Recorded by the watch, once it knows whether the printer came back with the new
        // firmware. It only looks at the bus until the printer has left it, so it may start while
        // this still has the printer open.
        RestartWatch::Start(printer_->session.Context(), *upgraded_, *record);
    } else if (record) {
        // A history that cannot be written says so after the end lines, leaving the window as
        // they left it.
        AppendUpgradeRecord(*record, [this, failed, endPercent](const QString& line) {
            Report({endPercent, line, -1, failed}, true);
        });
    }

    QMutexLocker lock(&runningMutex);
    if (outcome.Completed())
        ++tally.completed;
    // No longer running before the printer is given back: the next command that takes it may
    // start a sender of its own at once, and Running() must then speak of that one. Ending the
    // claimed printer closes it, drops the image and gives the claim back.
    if (running == this)
        running = nullptr;
    printer_.reset();
}

void Flash::UpdateProgress() {
    Form1->ProgressBar1->setValue(Percent);
    // After a failure the caption leaves the share sent: the bar and the log line tell it.
    if (!Failed)
        SetCaptionSuffix(ProgressCaptionSuffix(Percent));
    if (!StatusText.isEmpty())
        Form1->Run().LogText(StatusText, 0);
    if (Failed)
        ResetCaption();
    // The window repaints here; the technician's input waits until the report has been shown, and
    // the next report is shown after this one.
    const bool enabled = Finished != 0;
    Form1->Button1->setEnabled(enabled);
    Form1->Button2->setEnabled(enabled);
    Form1->Button9->setEnabled(enabled);
    Form1->Button10->setEnabled(enabled);
    Form1->TabSheet2->setEnabled(enabled);
    // The report is in the window (the value, the caption, the line and the commands' state):
    // a sender waiting for it goes on while the window paints it, so the printer is not kept
    // waiting for the painting. Nothing of the sender is touched from here on, since handling the
    // events may delete a sender that has ended.
    ReportTakenIn();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
