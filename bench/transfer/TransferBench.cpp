// Sends a firmware image into a virtual printer with the program's own sender thread (Flash,
// reporting to a real main window on the offscreen platform) and, as the baseline, with
// `dd bs=2048` into the same kind of device, and prints both times side by side. Every run gets
// a fresh virtual printer whose printer side only takes the bytes in; a run ends when the printer
// has received the whole image, not when the last write returned.
//
//   transfer_bench [image MiB] [repeats]
//
// 16 MiB and 5 repeats by default. The variants take turns within each repeat, so that a machine
// busy with other work slows them alike. Other work can only add time, so the best run is the
// figure the target is checked on; the median shows how much the machine got in the way.
// A third row, the sender's block loop alone (WriteDeviceOverlapped in 2048-byte blocks on the
// main thread, no thread and no window), tells the cost of the device routine apart from the
// cost of the thread and its progress updates.

#include <QApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core/EventLog.h"
#include "app/LogListView.h"
#include "core/SharedState.h"
#include "app/TForm1.h"
#include "app/Flash.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetRatio = 1.05;  // the sender may take at most 5 % longer than dd
constexpr std::chrono::seconds kArrivalLimit{120};

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "transfer_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// A printer that takes every byte in and never answers: the device side records what arrives.
class TakesBytesIn : public PrinterBehaviour {
public:
    QList<QByteArray> OnHostBytes(const QByteArray&) override { return {}; }
};

// A freshly plugged-in virtual printer with its own pseudo-terminal node.
struct FreshPrinter {
    FakeUsbTree tree;
    TakesBytesIn behaviour;
    std::unique_ptr<VirtualUsbPrinter> device;

    FreshPrinter() {
        if (!tree.IsValid())
            Fail("cannot create the fake device tree");
        device = std::make_unique<VirtualUsbPrinter>(tree, FakeUsbPrinter{}, behaviour);
        if (!device->Error().isEmpty())
            Fail("virtual printer: " + device->Error());
    }

    DeviceHandle Open() const {
        const DeviceHandle handle = OpenDevice(device->DevicePath());
        if (handle == kNoDevice)
            Fail(LastDeviceError());
        return handle;
    }
};

double SecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// Notes the moment the printer has received the whole image, on a thread of its own that sleeps
// until then, so that no variant's figure depends on how often someone looks.
class ArrivalWatch {
public:
    ArrivalWatch(const FreshPrinter& printer, qsizetype size)
        : thread_([this, &printer, size] {
              arrived_ = printer.device->WaitForReceived(size, kArrivalLimit);
              at_ = Clock::now();
          }) {}

    Clock::time_point Await() {
        thread_.join();
        if (!arrived_)
            Fail(QStringLiteral("the printer did not receive the whole image"));
        return at_;
    }

private:
    bool arrived_ = false;
    Clock::time_point at_;
    std::thread thread_;
};

Clock::time_point rebootNoticeAt;

// The window's own log view, plus the moment the sender's last message is shown.
void ShowAndTimeLogLine(const QString& line) {
    ShowLogLine(Form1->ListBox1, line);
    if (line.endsWith(QStringLiteral("Wait for the device to reboot!")))
        rebootNoticeAt = Clock::now();
}

QString LastLogLine() {
    const int count = Form1->ListBox1->count();
    return count == 0 ? QString() : Form1->ListBox1->item(count - 1)->text();
}

// The upgrade command's hand-over: the printer opened and claimed, the image prepared; then the
// sender thread runs while the window's thread serves its progress updates. The run ends when
// the image is in the printer and the technician has been told so.
double SendWithFlash(const QByteArray& image, const FreshPrinter& printer) {
    auto session = std::make_unique<PrinterSession>();
    if (!session->OpenPath(printer.device->DevicePath()))
        Fail(QStringLiteral("the printer does not open: ") + LastDeviceError());
    FirmwareImage = std::make_unique<ByteStream>(ByteStream{image, 0});
    session->HoldFirmwareImage();

    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
        if (!Flash::Running())
            loop.quit();
    });
    rebootNoticeAt = {};
    ArrivalWatch arrival(printer, image.size());
    const auto start = Clock::now();
    Flash::Start(std::move(session));
    // Only notices the end; the times come from the watch and the log.
    check.start(20);
    loop.exec();
    const auto arrived = arrival.Await();

    if (!LastLogLine().endsWith(QStringLiteral("Wait for the device to reboot!")))
        Fail("the sender did not complete: " + LastLogLine());
    return SecondsBetween(start, std::max(arrived, rebootNoticeAt));
}

// What the sender does between its progress updates, alone on this thread.
double SendBlockLoop(const QByteArray& image, const FreshPrinter& printer) {
    const DeviceHandle handle = printer.Open();
    ArrivalWatch arrival(printer, image.size());
    const auto start = Clock::now();
    qsizetype at = 0;
    int n = 0;
    do {
        n = int(std::min<qsizetype>(Flash::kBlockSize, image.size() - at));
        if (WriteDeviceOverlapped(handle, image.constData() + at, n) != n)
            Fail(LastDeviceError());
        at += n;
    } while (n != 0);
    const double seconds = SecondsBetween(start, arrival.Await());
    CloseDevice(handle);
    return seconds;
}

double SendWithDd(const QString& imagePath, qsizetype size, const FreshPrinter& printer) {
    QProcess dd;
    dd.setProgram(QStringLiteral("dd"));
    dd.setArguments({"if=" + imagePath, "of=" + printer.tree.NodePath(0),
                     QStringLiteral("bs=%1").arg(Flash::kBlockSize),
                     QStringLiteral("status=none")});
    ArrivalWatch arrival(printer, size);
    const auto start = Clock::now();
    dd.start();
    if (!dd.waitForFinished(-1) || dd.exitStatus() != QProcess::NormalExit || dd.exitCode() != 0)
        Fail("dd failed: " + QString::fromLocal8Bit(dd.readAllStandardError()));
    return SecondsBetween(start, arrival.Await());
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Bytes that look like a firmware image to nobody in particular, but are not all alike.
QByteArray SampleImage(qsizetype size) {
    QByteArray image(size, Qt::Uninitialized);
    quint32 state = 2025;
    for (char& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return image;
}

struct Figures {
    std::vector<double> seconds;

    double Median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t mid = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

void PrintRow(const char* name, const Figures& figures, qsizetype size, const Figures& dd) {
    std::printf("%-36s %10.3f %10.3f %12.1f %10.2f\n", name, figures.Best(), figures.Median(),
                size / kMiB / figures.Best(), figures.Best() / dd.Best());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double mebibytes = args.size() > 1 ? args[1].toDouble() : 16;
    const int repeats = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    // Whole blocks, as dd sends them: both variants then make the same writes.
    const qsizetype size = qsizetype(mebibytes * kMiB) / Flash::kBlockSize * Flash::kBlockSize;
    if (size <= 0)
        Fail(QStringLiteral("usage: transfer_bench [image MiB] [repeats]"));

    const QByteArray image = SampleImage(size);
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    QFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != size)
        Fail("cannot write " + imagePath);
    file.close();

    TForm1 window({app.applicationFilePath()});
    window.show();
    SetLogSink(ShowAndTimeLogLine);

    // Each variant once, checked byte for byte, before anything is timed.
    const QByteArray expected = Sha256(image);
    {
        FreshPrinter printer;
        SendWithFlash(image, printer);
        if (Sha256(printer.device->Received()) != expected)
            Fail(QStringLiteral("the sender delivered a different image"));
    }
    {
        FreshPrinter printer;
        SendWithDd(imagePath, size, printer);
        if (Sha256(printer.device->Received()) != expected)
            Fail(QStringLiteral("dd delivered a different image"));
    }

    Figures flash, loop, dd;
    for (int run = 0; run < repeats; ++run) {
        flash.seconds.push_back(SendWithFlash(image, FreshPrinter()));
        dd.seconds.push_back(SendWithDd(imagePath, size, FreshPrinter()));
        loop.seconds.push_back(SendBlockLoop(image, FreshPrinter()));
    }

    std::printf(
        "Firmware transfer of a %.1f MiB image in %d-byte blocks into a virtual printer"
        " (pseudo-terminal), %d runs each\n\n",
        size / kMiB, Flash::kBlockSize, repeats);
    std::printf("%-36s %10s %10s %12s %10s\n", "", "best s", "median s", "MiB/s", "vs dd");
    PrintRow("sender thread (Flash, with window)", flash, size, dd);
    PrintRow("  its block loop alone (no window)", loop, size, dd);
    PrintRow("dd bs=2048 (baseline)", dd, size, dd);
    // The sender's extra time over its own block loop, spread over its progress updates.
    const qsizetype updates = (size / Flash::kBlockSize + 1) / Flash::kPassesPerUpdate + 3;
    std::printf("\n%-36s %10.3f\n", "thread and window, per update (ms)",
                (flash.Best() - loop.Best()) * 1000 / double(updates));
    const double ratio = flash.Best() / dd.Best();
    std::printf("\ntarget: sender time <= %.2f x dd time (best runs); measured %.2f x: %s\n",
                kTargetRatio, ratio, ratio <= kTargetRatio ? "met" : "NOT met");
    return 0;
}
