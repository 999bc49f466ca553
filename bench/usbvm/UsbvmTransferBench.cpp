// Runs inside the usbvm VM as the host's command (see transfer-usbvm.sh): times the program's own
// firmware sender (Flash, reporting to a main window on the offscreen platform) against `dd` with
// 2048- and 128 KiB blocks and an in-process loop of blocking write(2048), all into the kernel's
// printer driver (/dev/usb/lp0), whose other end a plain reader on the USB printer gadget drains.
//
//   usbvm_transfer_bench [rounds] [image MiB ...]
//
// Each round runs every way once, in an order rotated from the round before; each way is
// compared with dd bs=2048 of the same round. dd is timed by its own copy time, which leaves out
// starting the process, expensive under emulation. A run ends when its last write has returned:
// the driver returns a write once the data has reached the gadget, for every way alike.
//
// The sender also runs through libusb, as for a printer without a printer node: the printer
// driver is unbound from the printer's interface for that run (not timed) and bound again after.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/PairedRuns.h"
#include "support/SampleImageFile.h"
#include "support/SenderRun.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"

using namespace std::chrono_literals;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetRatio = 1.03;  // the sender may take at most 3 % longer than dd bs=2048
const char kNode[] = "/dev/usb/lp0";

using Clock = SenderRun::Clock;

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "usbvm_transfer_bench: %s\n", qPrintable(why));
    std::exit(1);
}

double SecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// The printer opened as a command opens it (not timed), then handed over to the sender.
double WithSender(SenderRun& sender, const QByteArray& image) {
    const SenderRun::Result result = sender.Send(image, kNode);
    if (!result.completed)
        Fail("the sender did not complete: " + result.lastLogLine);
    return SecondsBetween(result.started, result.noticed);
}

// What dd bs=2048 does, in this process: blocking writes of whole blocks, then close.
double WithWriteLoop(const QByteArray& image, int block) {
    const int fd = open(kNode, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(QStringLiteral("cannot open %1").arg(kNode));
    const Clock::time_point start = Clock::now();
    for (qsizetype at = 0; at < image.size(); at += block) {
        const size_t n = size_t(std::min<qsizetype>(block, image.size() - at));
        if (write(fd, image.constData() + at, n) != ssize_t(n))
            Fail(QStringLiteral("a write to the printer failed"));
    }
    close(fd);
    return SecondsBetween(start, Clock::now());
}

// dd's own figure: from after it opened both files to after it closed them.
double WithDd(const QString& imagePath, int block) {
    QProcess dd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    dd.setProcessEnvironment(environment);
    dd.start(QStringLiteral("dd"), {"if=" + imagePath, QStringLiteral("of=%1").arg(kNode),
                                    QStringLiteral("bs=%1").arg(block)});
    if (!dd.waitForFinished(-1) || dd.exitStatus() != QProcess::NormalExit || dd.exitCode() != 0)
        Fail("dd failed: " + QString::fromLocal8Bit(dd.readAllStandardError()));
    const QString report = QString::fromLocal8Bit(dd.readAllStandardError());
    static const QRegularExpression copied(QStringLiteral(R"(copied, ([0-9.e+-]+) s)"));
    const QRegularExpressionMatch match = copied.match(report);
    if (!match.hasMatch())
        Fail("dd did not report its time: " + report);
    return match.captured(1).toDouble();
}

// Binds the printer driver to the printer's interface or unbinds it from it.
void SetPrinterDriverBound(bool bound) {
    QFile control(QStringLiteral("/sys/bus/usb/drivers/usblp/") +
                  (bound ? QStringLiteral("bind") : QStringLiteral("unbind")));
    if (!control.open(QIODevice::WriteOnly) || control.write("1-1:1.0") != 7 || !control.flush())
        Fail(QStringLiteral("cannot %1 the printer driver").arg(bound ? "bind" : "unbind"));
    control.close();
    // The driver's node comes and goes with the binding.
    for (int i = 0; i < 100 && QFile::exists(QString::fromLatin1(kNode)) != bound; ++i)
        std::this_thread::sleep_for(20ms);
    if (QFile::exists(QString::fromLatin1(kNode)) != bound)
        Fail(QStringLiteral("the printer node did not follow the driver's binding"));
}

// The same sender reaching the printer through libusb.
double WithSenderThroughLibusb(SenderRun& sender, const QByteArray& image) {
    SetPrinterDriverBound(false);
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos();
    if (printers.size() != 1 || printers[0].state != UsbPrinterState::Libusb)
        Fail(
            QStringLiteral("without the printer driver the printer is not to be reached through"
                           " libusb"));
    const SenderRun::Result result = sender.Send(image, printers[0].path);
    SetPrinterDriverBound(true);
    if (!result.completed)
        Fail("the sender through libusb did not complete: " + result.lastLogLine);
    return SecondsBetween(result.started, result.noticed);
}

enum Way { Sender, Dd2048, Dd128K, WriteLoop, SenderLibusb };

void BenchImage(SenderRun& sender, double mebibytes, int rounds) {
    QTemporaryDir dir;
    const SampleImageFile made = MakeSampleImageFile(mebibytes, dir);
    if (made.bytes.isEmpty())
        Fail(QStringLiteral("usage: usbvm_transfer_bench [rounds] [image MiB ...]"));
    if (made.path.isEmpty())
        Fail(QStringLiteral("cannot write the image file in ") + dir.path());
    const QByteArray& image = made.bytes;
    const qsizetype size = image.size();
    const QString& imagePath = made.path;

    const QString block = QString::number(SenderRun::kBlockSize);
    PairedRuns runs({QStringLiteral("sender thread (Flash, with window)"),
                     "dd bs=" + block + " (its own copy time; baseline)",
                     QStringLiteral("dd bs=128K (its own copy time)"),
                     "write(" + block + ") loop in-process",
                     QStringLiteral("sender thread through libusb")});
    for (int round = 0; round < rounds; ++round) {
        for (const int way : runs.Order(round)) {
            switch (way) {
                case Sender:
                    runs.Add(way, WithSender(sender, image));
                    break;
                case Dd2048:
                    runs.Add(way, WithDd(imagePath, SenderRun::kBlockSize));
                    break;
                case Dd128K:
                    runs.Add(way, WithDd(imagePath, 128 * 1024));
                    break;
                case WriteLoop:
                    runs.Add(way, WithWriteLoop(image, SenderRun::kBlockSize));
                    break;
                case SenderLibusb:
                    runs.Add(way, WithSenderThroughLibusb(sender, image));
                    break;
            }
        }
    }

    std::printf(
        "Firmware transfer of a %.1f MiB image through the kernel's printer driver (usbvm): %d"
        " rounds, every way once a round in rotated order;"
        " ratios to dd bs=%s of the same round\n\n",
        size / kMiB, rounds, qPrintable(block));
    runs.Print(Dd2048, size / kMiB);
    const double median = runs.MedianRatio(Sender, Dd2048);
    std::printf(
        "\nsender / dd bs=%s: median %.3f, min %.3f over %d paired rounds;"
        " target <= %.2f (median): %s\n",
        qPrintable(block), median, runs.MinRatio(Sender, Dd2048), runs.Rounds(), kTargetRatio,
        median <= kTargetRatio ? "met" : "NOT met");
    // How much faster the driver takes large writes: what a sender could gain beyond dd bs=2048.
    std::printf("dd bs=%s / dd bs=128K: median %.3f, min %.3f\n", qPrintable(block),
                runs.MedianRatio(Dd2048, Dd128K), runs.MinRatio(Dd2048, Dd128K));
    std::printf("write(%s) loop / dd bs=%s: median %.3f, min %.3f\n", qPrintable(block),
                qPrintable(block), runs.MedianRatio(WriteLoop, Dd2048),
                runs.MinRatio(WriteLoop, Dd2048));
    std::printf("sender through libusb / sender through the driver: median %.3f, min %.3f\n",
                runs.MedianRatio(SenderLibusb, Sender), runs.MinRatio(SenderLibusb, Sender));
    std::printf("sender through libusb / dd bs=%s: median %.3f, min %.3f\n\n", qPrintable(block),
                runs.MedianRatio(SenderLibusb, Dd2048), runs.MinRatio(SenderLibusb, Dd2048));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 9;
    QList<double> sizes;
    for (qsizetype i = 2; i < args.size(); ++i) sizes.append(args[i].toDouble());
    if (sizes.isEmpty())
        sizes = {8};
    // Emulated hardware is slow: give each block more time than a real printer needs.
    SetDeviceWaits({10s, 60s});

    SenderRun sender(app.applicationFilePath());
    for (const double mebibytes : sizes) BenchImage(sender, mebibytes, rounds);
    return 0;
}
