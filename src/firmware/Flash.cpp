#include "firmware/Flash.h"

#include <QCoreApplication>
#include <QMutex>
#include <cmath>

#include "core/EventLog.h"
#include "core/PrinterClaim.h"
#include "core/SharedState.h"
#include "core/Synchronize.h"
#include "app/TForm1.h"
#include "usb/DeviceIo.h"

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

void Flash::Start() {
    auto* sender = new Flash;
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
    if (sender != nullptr) sender->wait();
}

int32_t Flash::PercentOf(qint64 position, qint64 size) {
    if (size <= 0) return 100;
    // Extended precision and the default rounding mode: an exact half goes to the even neighbour.
    return static_cast<int32_t>(std::nearbyint(static_cast<long double>(position) / size * 100.0L));
}

void Flash::Report() { Synchronize([this] { UpdateProgress(); }, &stopRequested); }

void Flash::Execute() {
    StatusText = QStringLiteral("Sending data has started.");
    Finished = 0;
    Report();
    StatusText.clear();

    ByteStream& image = *FirmwareImage;
    image.position = 0;
    const qint64 total = image.Size();
    qint64 sent = 0;
    QString failure;
    char block[kBlockSize];
    int passes = 0;
    qsizetype n = 0;
    do {
        if (stopRequested) {
            failure = QStringLiteral("the program was closed");
            break;
        }
        if (ending) {
            failure = EndReason();
            break;
        }
        n = image.Read(block, kBlockSize);
        // Every pass writes, the last one with nothing to send included.
        const int written = WriteDeviceOverlapped(PrinterHandle, block, int(n));
        if (written != n) {
            failure = LastDeviceError();
            if (failure.isEmpty()) failure = QStringLiteral("the printer did not take the data");
            break;
        }
        sent += n;
        Percent = PercentOf(image.position, total);
        if (++passes == kPassesPerUpdate) {
            Report();
            passes = 0;
        }
    } while (n != 0);

    Finished = -1;  // all bits set: the commands may run again
    if (failure.isEmpty()) {
        StatusText = QStringLiteral("Sending data is completed.");
        Report();
        StatusText = QStringLiteral("Wait for the device to reboot!");
        Report();
    } else {
        // Never report lost data as a completed upgrade: say how far it got and why it stopped.
        StatusText = QStringLiteral("Upgrade failed: %1 of %2 bytes were sent (%3). Start the upgrade again.")
                         .arg(sent)
                         .arg(total)
                         .arg(failure);
        Report();
    }
    StatusText.clear();

    // Forget the closed descriptor: its number may soon belong to another file.
    CloseDevice(PrinterHandle);
    PrinterHandle = kNoDevice;
    FirmwareImage.reset();
    QMutexLocker lock(&runningMutex);
    if (failure.isEmpty()) ++tally.completed;
    // No longer running before the printer is given back: the next command that takes it may
    // start a sender of its own at once, and Running() must then speak of that one.
    if (running == this) running = nullptr;
    ReleaseHandedOverPrinter();
}

void Flash::UpdateProgress() {
    Form1->ProgressBar1->setValue(Percent);
    Form1->setWindowTitle(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" (") +
                          QString::number(Percent) + QStringLiteral("%)"));
    if (!StatusText.isEmpty()) AddLogText(StatusText, 0);
    QCoreApplication::processEvents();
    const bool enabled = Finished != 0;
    Form1->Button1->setEnabled(enabled);
    Form1->Button2->setEnabled(enabled);
    Form1->Button9->setEnabled(enabled);
    Form1->Button10->setEnabled(enabled);
    Form1->TabSheet2->setEnabled(enabled);
    QCoreApplication::processEvents();
}
