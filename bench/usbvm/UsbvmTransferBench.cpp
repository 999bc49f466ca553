// Runs inside the usbvm VM as the host's command (see transfer-usbvm.sh): times the program's own
// firmware sender (Flash, reporting to a main window on the offscreen platform), with its own
// writes and with them capped at 8 KiB and at 128 KiB, against `dd` with 128 KiB and 2048-byte
// blocks, all into the kernel's printer driver (/dev/usb/lp0), whose other end a plain reader on
// the USB printer gadget drains.
//
//   usbvm_transfer_bench [rounds] [image MiB ...]
//
// Each round runs every way once, in an order rotated from the round before; each way is
// compared with dd bs=128K of the same round. dd is timed by its own copy time, which leaves out
// starting the process, expensive under emulation. A run ends when its last write has returned:
// the driver returns a write once the data has reached the gadget, for every way alike.
//
// The sender also runs through libusb, as for a printer without a printer node: the printer
// driver is unbound from the printer's interface for that run (not timed) and bound again after.
//
// Runs a round apart differ by tens of per cent under emulation, so the sender with its window
// is then timed once more against dd bs=128K and against itself with the window hidden, on pairs
// of runs back to back in alternating order, and the median ratio is printed with its 95 %
// interval.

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

#include "core/Environment.h"
#include "support/BenchArguments.h"
#include "support/PairedRuns.h"
#include "support/SampleImageFile.h"
#include "support/ScopedRecording.h"
#include "support/SenderRun.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"

using namespace std::chrono_literals;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// The sender may take at most 10 % longer than dd bs=128K through the driver, and through libusb
// no longer than it (medians of paired rounds).
constexpr double kNodeTarget = 1.10;
constexpr double kLibusbTarget = 1.00;
const char kNode[] = "/dev/usb/lp0";
// Pairs run back to back per round of the rotated table, of each kind.
constexpr int kPairsPerRound = 2;

using Clock = SenderRun::Clock;

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "usbvm_transfer_bench: %s\n", qPrintable(why));
    std::exit(1);
}

double SecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// The processor times of the last sender run, for the table of where the time goes.
SenderRun::Result lastSend;

// The printer opened as a command opens it (not timed), then handed over to the sender.
double WithSender(SenderRun& sender, const QByteArray& image) {
    const SenderRun::Result result = sender.Send(image, kNode);
    lastSend = result;
    if (!result.completed)
        Fail("the sender did not complete: " + result.lastLogLine);
    return SecondsBetween(result.started, result.noticed);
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
    MachinePrinterAccess machine;
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos(machine);
    if (printers.size() != 1 || printers[0].state != UsbPrinterState::Libusb)
        Fail(
            QStringLiteral("without the printer driver the printer is not to be reached through"
                           " libusb"));
    const SenderRun::Result result = sender.Send(image, printers[0].path);
    lastSend = result;
    SetPrinterDriverBound(true);
    if (!result.completed)
        Fail("the sender through libusb did not complete: " + result.lastLogLine);
    return SecondsBetween(result.started, result.noticed);
}

enum Way {
    Sender,
    SenderRecorded,
    SenderHidden,
    Sender8K,
    Sender128K,
    SenderLibusb,
    SenderAlone,
    Dd2048,
    Dd128K
};

// The sender with every step on the printer recorded (--record), for this run only.
double WithSenderRecorded(SenderRun& sender, const QByteArray& image) {
    const ScopedRecording recording(sender, QStringLiteral("usbvm_transfer_bench"));
    if (!recording.Error().isEmpty())
        Fail(recording.Error());
    return WithSender(sender, image);
}

// The sender with its window hidden: what painting the reports costs shows against Sender.
double WithWindowHidden(SenderRun& sender, const QByteArray& image) {
    sender.ShowWindow(false);
    const double seconds = WithSender(sender, image);
    sender.ShowWindow(true);
    return seconds;
}

// The transfer on this thread, without the sender thread and the window.
double WithoutWindow(SenderRun& sender, const QByteArray& image) {
    const SenderRun::Result result = sender.SendWithoutWindow(image, kNode);
    if (!result.completed)
        Fail("the transfer without a window did not complete: " + result.lastLogLine);
    return SecondsBetween(result.started, result.noticed);
}

// The sender with its writes capped at `bytes`, as the environment lets a comparison choose.
double WithSenderWrites(SenderRun& sender, const QByteArray& image, int bytes) {
    qputenv(kBlockWriteVariable, QByteArray::number(bytes));
    const double seconds = WithSender(sender, image);
    qunsetenv(kBlockWriteVariable);
    return seconds;
}

// The median ratio of the pairs' first way to their second, with its 95 % interval.
void PrintPairRatio(const PairedRuns& pairs, const char* what, double target) {
    const double median = pairs.MedianRatio(0, 1);
    const auto [low, high] = pairs.MedianRatioInterval(0, 1);
    std::printf("%s, pairs: median %.3f (95 %% interval %.3f to %.3f) over %d pairs", what, median,
                low, high, pairs.Rounds());
    if (target > 0)
        std::printf("; target <= %.2f (median): %s", target, pairs.Verdict(0, 1, target));
    std::printf("\n");
}

void PrintRatio(const PairedRuns& runs, const char* what, int way, int baseline,
                const char* baselineName, double target = 0) {
    const auto [low, high] = runs.MedianRatioInterval(way, baseline);
    std::printf("%s / %s: median %.3f (95 %% interval %.3f to %.3f), min %.3f", what, baselineName,
                runs.MedianRatio(way, baseline), low, high, runs.MinRatio(way, baseline));
    if (target > 0)
        std::printf("; target <= %.2f (median): %s", target, runs.Verdict(way, baseline, target));
    std::printf("\n");
}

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
    const QStringList ways{
        QStringLiteral("sender through the driver (its own writes, with window)"),
        QStringLiteral("sender through the driver, recorded (--record)"),
        QStringLiteral("sender through the driver, window hidden"),
        QStringLiteral("sender through the driver, 8 KiB writes"),
        QStringLiteral("sender through the driver, 128 KiB writes"),
        QStringLiteral("sender through libusb (its own writes)"),
        QStringLiteral("transfer through the driver, no window (its own writes)"),
        "dd bs=" + block + " (its own copy time)",
        QStringLiteral("dd bs=128K (its own copy time; baseline)")};
    PairedRuns runs(ways);
    // Per way, the processor seconds of each run (none for dd and for the transfer without a
    // window): the window's thread, the whole process.
    PairedRuns windowCpu(ways);
    PairedRuns processCpu(ways);
    for (int round = 0; round < rounds; ++round) {
        for (const int way : runs.Order(round)) {
            lastSend = {};
            switch (way) {
                case Sender:
                    runs.Add(way, WithSender(sender, image));
                    break;
                case SenderRecorded:
                    runs.Add(way, WithSenderRecorded(sender, image));
                    break;
                case SenderHidden:
                    runs.Add(way, WithWindowHidden(sender, image));
                    break;
                case Sender8K:
                    runs.Add(way, WithSenderWrites(sender, image, 8 * 1024));
                    break;
                case Sender128K:
                    runs.Add(way, WithSenderWrites(sender, image, 128 * 1024));
                    break;
                case SenderLibusb:
                    runs.Add(way, WithSenderThroughLibusb(sender, image));
                    break;
                case SenderAlone:
                    runs.Add(way, WithoutWindow(sender, image));
                    break;
                case Dd2048:
                    runs.Add(way, WithDd(imagePath, SenderRun::kBlockSize));
                    break;
                case Dd128K:
                    runs.Add(way, WithDd(imagePath, 128 * 1024));
                    break;
            }
            windowCpu.Add(way, lastSend.windowCpuSeconds);
            processCpu.Add(way, lastSend.processCpuSeconds);
        }
    }

    std::printf(
        "Firmware transfer of a %.1f MiB image through the kernel's printer driver (usbvm): %d"
        " rounds, every way once a round in rotated order; ratios to dd bs=128K of the same"
        " round\n\n",
        size / kMiB, rounds);
    runs.Print(Dd128K, size / kMiB);
    std::printf("\n");
    PrintRatio(runs, "sender through the driver", Sender, Dd128K, "dd bs=128K", kNodeTarget);
    PrintRatio(runs, "sender through libusb", SenderLibusb, Dd128K, "dd bs=128K", kLibusbTarget);
    PrintRatio(runs, "sender through the driver, window hidden", SenderHidden, Dd128K,
               "dd bs=128K");
    PrintRatio(runs, "sender recorded", SenderRecorded, Sender, "sender", 1.05);
    PrintRatio(runs, "transfer through the driver without a window", SenderAlone, Dd128K,
               "dd bs=128K");
    PrintRatio(runs, "sender through the driver, 8 KiB writes", Sender8K, Dd128K, "dd bs=128K");
    PrintRatio(runs, "sender through the driver, 128 KiB writes", Sender128K, Dd128K, "dd bs=128K");
    std::printf(
        "\nprocessor seconds per run of the sender (median): window thread, whole process\n");
    for (const Way way :
         {Sender, SenderRecorded, SenderHidden, Sender8K, Sender128K, SenderLibusb}) {
        std::printf("  %-52s %8.4f %8.4f   (wall %.4f)\n", qPrintable(runs.Name(way)),
                    windowCpu.MedianSeconds(way), processCpu.MedianSeconds(way),
                    runs.MedianSeconds(way));
    }
    std::printf("\n");
    const QByteArray dd2048 = "dd bs=" + block.toLatin1();
    PrintRatio(runs, "sender through the driver", Sender, Dd2048, dd2048.constData());
    PrintRatio(runs, "sender through libusb", SenderLibusb, Dd2048, dd2048.constData());
    PrintRatio(runs, "dd bs=128K", Dd128K, Dd2048, dd2048.constData());
    std::printf("\n");
    std::fflush(stdout);

    // Two runs that follow each other are alike in what the emulation and the machine around it
    // give them, more than runs a round apart: the sender's two targets and its window's cost
    // again, on pairs run back to back in alternating order.
    PairedRuns againstDd({QStringLiteral("sender through the driver (its own writes, with window)"),
                          QStringLiteral("dd bs=128K (its own copy time; baseline)")});
    PairedRuns againstHidden({QStringLiteral("sender through the driver, with window"),
                              QStringLiteral("sender through the driver, window hidden")});
    for (int pair = 0; pair < rounds * kPairsPerRound; ++pair) {
        for (const int way : againstDd.Order(pair)) {
            againstDd.Add(way,
                          way == 0 ? WithSender(sender, image) : WithDd(imagePath, 128 * 1024));
        }
        for (const int way : againstHidden.Order(pair)) {
            againstHidden.Add(
                way, way == 0 ? WithSender(sender, image) : WithWindowHidden(sender, image));
        }
    }
    std::printf(
        "The same %.1f MiB image, %d pairs of each kind, each the two runs back to back in"
        " alternating order\n\n",
        size / kMiB, againstDd.Rounds());
    againstDd.Print(1, size / kMiB);
    againstHidden.Print(1, size / kMiB);
    std::printf("\n");
    PrintPairRatio(againstDd, "sender through the driver / dd bs=128K", kNodeTarget);
    PrintPairRatio(againstHidden, "sender with window / window hidden", 0);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatformUnlessChosen();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = CountArgument(args, 1, 9);
    QList<double> sizes;
    for (qsizetype i = 2; i < args.size(); ++i) sizes.append(args[i].toDouble());
    if (sizes.isEmpty())
        sizes = {8};
    // Emulated hardware is slow: give each block more time than a real printer needs.
    SenderRun sender(app.applicationFilePath(), {10s, 60s});
    for (const double mebibytes : sizes) BenchImage(sender, mebibytes, rounds);
    return 0;
}
