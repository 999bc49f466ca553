#include "app/Flash.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

#include "app/ClaimedPrinter.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "core/RunContext.h"
#include "firmware/UpgradeJob.h"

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

Flash::Flash(std::unique_ptr<ClaimedPrinter> printer, std::unique_ptr<UpgradeJob> job)
    : job_(std::move(job)), printer_(std::move(printer)) {}

Flash::~Flash() = default;

void Flash::Start(std::unique_ptr<ClaimedPrinter> printer, std::unique_ptr<UpgradeJob> job) {
    auto* sender = new Flash(std::move(printer), std::move(job));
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

void Flash::Report(const TransferReport& report, bool wait) {
    bool wake = false;
    const quint64 number = reports_.Post(report, TransferReports::kGrace, wake);
    // The sender object lives on the window's thread: the call runs there, and is dropped with
    // the object should the window never get to it.
    if (wake)
        QMetaObject::invokeMethod(
            this, [this] { ShowReports(); }, Qt::QueuedConnection);
    // A window that has closed no longer shows anything: the sender goes on to its end.
    if (wait)
        reports_.WaitShown(number, [] { return bool(stopRequested); });
}

void Flash::ShowReports() {
    // Reports never show inside each other: one that comes in while another is on the screen
    // (the window handling its events there) is shown after it, by this loop.
    if (showingReport_ || Form1 == nullptr)
        return;
    showingReport_ = true;
    while (const std::optional<std::pair<quint64, TransferReport>> next = reports_.Take()) {
        // Showing a report lets the window handle its events, among them the deletion of a
        // sender that has ended meanwhile: nothing of it may be touched after that.
        const QPointer<Flash> alive(this);
        UpdateProgress(next->second);
        // The report is in the window (the value, the caption, the line and the commands'
        // state): a sender waiting for it goes on while the window paints it, so the printer is
        // not kept waiting for the painting.
        if (!alive)
            return;
        reports_.Shown(next->first);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!alive)
            return;
    }
    showingReport_ = false;
}

void Flash::Execute() {
    UpgradeEvents events;
    // The end lines of a failure leave the bare title in the caption.
    bool failed = false;
    events.ended = [&failed](const TransferOutcome& outcome) { failed = !outcome.Completed(); };
    // Every line is shown before the sender goes on: the first before the first block, so from
    // then on no printer command can be started; the end lines after the printer has taken the
    // last byte, with all bits set in `finished`: the commands may run again.
    events.line = [this, &failed](const QString& line, int32_t percent, bool end) {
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
    const TransferOutcome outcome = job_->Transfer(printer_->session, events);
    // The rest of the job follows the restart, once it knows whether the printer came back with
    // the new firmware. It only looks at the bus until the printer has left it, and connects to
    // it only when no command holds it, so it may start while this still has the printer open.
    if (job_->FollowsRestart())
        RestartWatch::Start(std::move(job_));

    QMutexLocker lock(&runningMutex);
    if (outcome.Completed())
        ++tally.completed;
    // No longer running before the printer is given back: the next command that takes it may
    // start a sender of its own at once, and Running() must then speak of that one. Ending the
    // claimed printer closes it and gives the claim back; the job goes with its image.
    if (running == this)
        running = nullptr;
    printer_.reset();
    job_.reset();
}

void Flash::UpdateProgress(const TransferReport& report) {
    Form1->ProgressBar1->setValue(report.percent);
    // After a failure the caption leaves the share sent: the bar and the log line tell it.
    if (!report.failed)
        SetCaptionSuffix(ProgressCaptionSuffix(report.percent));
    if (!report.statusText.isEmpty())
        Form1->Run().LogText(report.statusText, 0);
    if (report.failed)
        ResetCaption();
    const bool enabled = report.finished != 0;
    Form1->Button1->setEnabled(enabled);
    Form1->Button2->setEnabled(enabled);
    Form1->Button9->setEnabled(enabled);
    Form1->Button10->setEnabled(enabled);
    Form1->TabSheet2->setEnabled(enabled);
}
