#include "SenderRun.h"

#include <time.h>

#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include "app/ClaimedPrinter.h"
#include "app/Flash.h"
#include "app/LogListView.h"
#include "app/TForm1.h"
#include "app/WindowContext.h"
#include "core/ByteStream.h"
#include "core/EventLog.h"
#include "firmware/UpgradeJob.h"
#include "usb/PrinterSession.h"

namespace {

const QString kRebootNotice = QStringLiteral("Wait for the device to reboot!");

// Set by the log sink and read by Send once the sender has ended.
SenderRun::Clock::time_point noticedAt;

// The window's own log view, plus the moment the sender's last message is shown.
void ShowAndTimeLogLine(const QString& line) {
    ShowLogLine(Form1->ListBox1, line);
    if (line.endsWith(kRebootNotice))
        noticedAt = SenderRun::Clock::now();
}

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString LastLogLine() {
    const int count = Form1->ListBox1->count();
    return count == 0 ? QString() : Form1->ListBox1->item(count - 1)->text();
}

}  // namespace

const int SenderRun::kBlockSize = Flash::kBlockSize;

SenderRun::SenderRun(const QString& programPath, DeviceWaits waits)
    : printers_(WindowPrinterContext(access_, waits)) {
    printers_.run.log = ShowAndTimeLogLine;
    window_ = std::make_unique<TForm1>(QStringList{programPath}, printers_);
    window_->show();
}

SenderRun::~SenderRun() = default;

SenderRun::Result SenderRun::Send(const QByteArray& image, const QByteArray& devicePath) {
    Result result;
    auto printer = std::make_unique<ClaimedPrinter>();
    if (!printer->OpenPath(devicePath)) {
        result.lastLogLine = LastLogLine();
        return result;
    }

    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
        if (!Flash::Running())
            loop.quit();
    });
    noticedAt = {};
    const double windowCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    result.started = Clock::now();
    const PrinterContext& context = printer->session.Context();
    Flash::Start(std::move(printer), UpgradeJob::OfImage(context, image));
    // Only notices the end; the times come from the log and the caller's own watch.
    check.start(20);
    loop.exec();
    result.windowCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowCpu;
    result.processCpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu;
    result.noticed = noticedAt;
    result.lastLogLine = LastLogLine();
    result.completed = result.lastLogLine.endsWith(kRebootNotice);
    return result;
}

void SenderRun::ShowWindow(bool shown) {
    window_->setVisible(shown);
}

SenderRun::Result SenderRun::SendWithoutWindow(const QByteArray& image,
                                               const QByteArray& devicePath) {
    Result result;
    PrinterSession session(printers_);
    if (!session.OpenPath(devicePath)) {
        result.lastLogLine = session.Failure().text;
        return result;
    }
    const std::unique_ptr<UpgradeJob> job = UpgradeJob::OfImage(session.Context(), image);
    UpgradeEvents events;
    events.line = [&result](const QString& line, int32_t, bool) { result.lastLogLine = line; };
    result.started = Clock::now();
    const TransferOutcome outcome = job->Transfer(session, events);
    result.noticed = Clock::now();
    result.completed = outcome.Completed();
    return result;
}
