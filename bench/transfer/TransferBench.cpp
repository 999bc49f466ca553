// Sends a firmware image into a virtual printer with the program's own sender thread (Flash,
// reporting to a real main window on the offscreen platform) and, as the baseline, with a plain
// loop of blocking write(2048) calls in this process, and prints both side by side. Also timed:
// the sender's block loop alone (no thread, no window), `dd bs=2048` by its own copy time (which
// leaves out starting the process), and, to show that the printer's side keeps up and the writer
// is what is measured, the same write loop into a plain reader and a loop of 128 KiB writes.
// Then the sender with the printer recorded (--record) against the sender unrecorded, in pairs
// run back to back.
//
//   transfer_bench [rounds] [image MiB ...]
//
// 15 rounds of an 8 and a 32 MiB image by default. Each round runs every way once, in an order
// rotated from the round before, each into a freshly plugged-in printer; a run ends when the
// printer side has received the whole image. Each way is compared with the baseline of the same
// round, and the median and least of these ratios are printed with the number of rounds. The
// recording's cost is a few per cent where one run differs from the next by tens of per cent, so
// it is measured on ten pairs per round, each pair's two runs next to each other in time and in
// alternating order, and printed with the interval its median lies in.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "support/BenchArguments.h"
#include "support/PairedRuns.h"
#include "support/SampleImageFile.h"
#include "support/ScopedRecording.h"
#include "support/SenderRun.h"
#include "usb/DeviceIo.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/PseudoTerminal.h"
#include "virtual_printer/VirtualUsbPrinter.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetRatio = 1.03;  // the sender may take at most 3 % longer than the baseline
// A recording of the transfer may cost at most 5 % of the sender's time.
constexpr double kRecordedTarget = 1.05;
constexpr std::chrono::seconds kArrivalLimit{120};
constexpr int kLargeBlock = 128 * 1024;
constexpr int kRecordedPairsPerRound = 10;

using Clock = SenderRun::Clock;
using ReceivedBytes = VirtualUsbPrinter::ReceivedBytes;

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "transfer_bench: %s\n", qPrintable(why));
    std::exit(1);
}

double SecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// A printer that takes every byte in and never answers.
class TakesBytesIn : public PrinterBehaviour {
public:
    QList<QByteArray> OnHostBytes(const QByteArray&) override { return {}; }
};

// A freshly plugged-in virtual printer with its own pseudo-terminal node.
struct FreshPrinter {
    FakeUsbTree tree;
    TakesBytesIn behaviour;
    std::unique_ptr<VirtualUsbPrinter> device;

    explicit FreshPrinter(ReceivedBytes received = ReceivedBytes::Counted) {
        if (!tree.IsValid())
            Fail(QStringLiteral("cannot create the fake device tree"));
        device = std::make_unique<VirtualUsbPrinter>(tree, FakeUsbPrinter{}, behaviour, received);
        if (!device->Error().isEmpty())
            Fail("virtual printer: " + device->Error());
    }

    QString Node() const { return tree.NodePath(0); }
};

// Notes the moment the printer has received the whole image, on a thread of its own that sleeps
// until then, so that no way's figure depends on how often someone looks.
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

// The other end of a pseudo-terminal read by nothing but a loop of blocking reads.
class PlainReader {
public:
    explicit PlainReader(qsizetype size) {
        if (!terminal_.IsOpen())
            Fail("pseudo-terminal: " + terminal_.Error());
        const int master = terminal_.Master();
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
        thread_ = std::thread([this, master, size] {
            char buffer[65536];
            qsizetype got = 0;
            while (got < size) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                got += n;
            }
            at_ = Clock::now();
            arrived_ = true;
        });
    }

    QString Node() const { return terminal_.SlavePath(); }

    Clock::time_point Await() {
        thread_.join();
        if (!arrived_)
            Fail(QStringLiteral("the plain reader did not receive the whole image"));
        return at_;
    }

private:
    PseudoTerminal terminal_;
    bool arrived_ = false;
    Clock::time_point at_;
    std::thread thread_;
};

int OpenForWriting(const QString& node) {
    const int fd = open(QFile::encodeName(node).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        Fail(QStringLiteral("cannot open %1").arg(node));
    return fd;
}

// What dd does with bs=N, in this process: blocking writes of whole blocks, then close.
void WriteLoop(int fd, const QByteArray& image, int block) {
    for (qsizetype at = 0; at < image.size(); at += block) {
        const size_t n = size_t(std::min<qsizetype>(block, image.size() - at));
        if (write(fd, image.constData() + at, n) != ssize_t(n))
            Fail(QStringLiteral("a write to the printer failed"));
    }
    close(fd);
}

// The window thread's processor time in each sender run, as a share of the run's time.
std::vector<double> windowShares;

// The ways, each given a printer set up and opened beforehand (not timed).
double WithSender(SenderRun& sender, const QByteArray& image, const FreshPrinter& printer) {
    ArrivalWatch arrival(printer, image.size());
    const SenderRun::Result result = sender.Send(image, printer.device->DevicePath());
    const Clock::time_point arrived = arrival.Await();
    if (!result.completed)
        Fail("the sender did not complete: " + result.lastLogLine);
    const double seconds = SecondsBetween(result.started, std::max(arrived, result.noticed));
    windowShares.push_back(result.windowCpuSeconds / seconds);
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The sender with every step on the printer recorded (--record), for this run only.
double WithSenderRecorded(SenderRun& sender, const QByteArray& image, const FreshPrinter& printer) {
    const ScopedRecording recording(sender, QStringLiteral("transfer_bench"));
    if (!recording.Error().isEmpty())
        Fail(recording.Error());
    return WithSender(sender, image, printer);
}

// What the sender does between its progress reports, alone on this thread.
double WithBlockLoop(const QByteArray& image, const FreshPrinter& printer) {
    PrinterFailure failure;
    const RunContext context;
    const std::unique_ptr<PrinterLink> link =
        OpenMachineDevice(printer.device->DevicePath(), context, failure);
    if (!link)
        Fail(failure.text);
    ArrivalWatch arrival(printer, image.size());
    const Clock::time_point start = Clock::now();
    qsizetype at = 0;
    int n = 0;
    do {
        n = int(std::min<qsizetype>(SenderRun::kBlockSize, image.size() - at));
        if (WriteDeviceOverlapped(*link, image.constData() + at, n) != n)
            Fail(link->Failure().text);
        at += n;
    } while (n != 0);
    return SecondsBetween(start, arrival.Await());
}

double WithWriteLoop(const QByteArray& image, const FreshPrinter& printer, int block) {
    const int fd = OpenForWriting(printer.Node());
    ArrivalWatch arrival(printer, image.size());
    const Clock::time_point start = Clock::now();
    WriteLoop(fd, image, block);
    return SecondsBetween(start, arrival.Await());
}

double IntoPlainReader(const QByteArray& image, int block) {
    PlainReader reader(image.size());
    const int fd = OpenForWriting(reader.Node());
    const Clock::time_point start = Clock::now();
    WriteLoop(fd, image, block);
    return SecondsBetween(start, reader.Await());
}

// dd's own figure: from after it opened both files to after it closed them. Process start and
// the dynamic linker would otherwise count against the baseline.
double WithDd(const QString& imagePath, qsizetype size, const FreshPrinter& printer) {
    QProcess dd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    dd.setProcessEnvironment(environment);
    dd.setProgram(QStringLiteral("dd"));
    dd.setArguments({"if=" + imagePath, "of=" + printer.Node(),
                     QStringLiteral("bs=%1").arg(SenderRun::kBlockSize)});
    ArrivalWatch arrival(printer, size);
    dd.start();
    if (!dd.waitForFinished(-1) || dd.exitStatus() != QProcess::NormalExit || dd.exitCode() != 0)
        Fail("dd failed: " + QString::fromLocal8Bit(dd.readAllStandardError()));
    arrival.Await();
    const QString report = QString::fromLocal8Bit(dd.readAllStandardError());
    static const QRegularExpression copied(QStringLiteral(R"(copied, ([0-9.e+-]+) s)"));
    const QRegularExpressionMatch match = copied.match(report);
    if (!match.hasMatch())
        Fail("dd did not report its time: " + report);
    return match.captured(1).toDouble();
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

enum Way { Sender, BlockLoop, Baseline, Dd, PlainReader2048, LargeWrites, kWays };
enum RecordedWay { Unrecorded, Recorded };

void BenchImage(SenderRun& sender, double mebibytes, int rounds) {
    QTemporaryDir dir;
    const SampleImageFile made = MakeSampleImageFile(mebibytes, dir);
    if (made.bytes.isEmpty())
        Fail(QStringLiteral("usage: transfer_bench [rounds] [image MiB ...]"));
    if (made.path.isEmpty())
        Fail(QStringLiteral("cannot write the image file in ") + dir.path());
    const QByteArray& image = made.bytes;
    const qsizetype size = image.size();
    const QString& imagePath = made.path;

    // The ways into the virtual printer once each, checked byte for byte, before anything is
    // timed.
    const QByteArray expected = Sha256(image);
    const std::function<void(const FreshPrinter&)> checked[] = {
        [&](const FreshPrinter& p) { WithSender(sender, image, p); },
        [&](const FreshPrinter& p) { WithBlockLoop(image, p); },
        [&](const FreshPrinter& p) { WithWriteLoop(image, p, SenderRun::kBlockSize); },
        [&](const FreshPrinter& p) { WithDd(imagePath, size, p); },
    };
    for (const auto& send : checked) {
        FreshPrinter printer(ReceivedBytes::Kept);
        send(printer);
        if (Sha256(printer.device->Received()) != expected)
            Fail(QStringLiteral("a way delivered a different image"));
    }

    const QString block = QString::number(SenderRun::kBlockSize);
    PairedRuns runs({QStringLiteral("sender thread (Flash, with window)"),
                     QStringLiteral("  its block loop alone (no thread, no window)"),
                     "write(" + block + ") loop in-process (baseline)",
                     "dd bs=" + block + " (its own copy time)",
                     "write(" + block + ") loop into a plain reader",
                     QStringLiteral("write(128 KiB) loop")});
    for (int round = 0; round < rounds; ++round) {
        for (const int way : runs.Order(round)) {
            double seconds = 0;
            if (way == PlainReader2048) {
                seconds = IntoPlainReader(image, SenderRun::kBlockSize);
            } else {
                const FreshPrinter printer;
                switch (way) {
                    case Sender:
                        seconds = WithSender(sender, image, printer);
                        break;
                    case BlockLoop:
                        seconds = WithBlockLoop(image, printer);
                        break;
                    case Baseline:
                        seconds = WithWriteLoop(image, printer, SenderRun::kBlockSize);
                        break;
                    case Dd:
                        seconds = WithDd(imagePath, size, printer);
                        break;
                    case LargeWrites:
                        seconds = WithWriteLoop(image, printer, kLargeBlock);
                        break;
                }
            }
            runs.Add(way, seconds);
        }
    }

    std::printf(
        "Firmware transfer of a %.1f MiB image into a virtual printer (pseudo-terminal): %d rounds,"
        " every way once a round in rotated order; ratios to the baseline of the same round\n\n",
        size / kMiB, rounds);
    runs.Print(Baseline, size / kMiB);
    const auto [senderLow, senderHigh] = runs.MedianRatioInterval(Sender, Baseline);
    std::printf(
        "\nsender / baseline: median %.3f (95 %% interval %.3f to %.3f), min %.3f over %d paired"
        " rounds; target <= %.2f (median): %s\n",
        runs.MedianRatio(Sender, Baseline), senderLow, senderHigh, runs.MinRatio(Sender, Baseline),
        runs.Rounds(), kTargetRatio, runs.Verdict(Sender, Baseline, kTargetRatio));
    std::printf("sender / dd's own copy time: median %.3f, min %.3f\n",
                runs.MedianRatio(Sender, Dd), runs.MinRatio(Sender, Dd));
    // Near 1 when the virtual printer reads as fast as a plain reader: the writer sets the pace.
    std::printf("virtual printer / plain reader, same write loop: median %.3f, min %.3f\n",
                runs.MedianRatio(Baseline, PlainReader2048),
                runs.MinRatio(Baseline, PlainReader2048));
    const double windowShare = Median(windowShares);
    std::printf(
        "window's thread, processor time / transfer time: median %.2f %%, max %.2f %% over"
        " %zu runs; target <= 2 %%: %s\n\n",
        100 * windowShare, 100 * *std::max_element(windowShares.begin(), windowShares.end()),
        windowShares.size(), windowShare <= 0.02 ? "met" : "NOT met");
    windowShares.clear();

    PairedRuns pairs({QStringLiteral("sender thread (Flash, with window)"),
                      QStringLiteral("sender thread, recorded (--record)")});
    for (int pair = 0; pair < rounds * kRecordedPairsPerRound; ++pair) {
        for (const int way : pairs.Order(pair)) {
            const FreshPrinter printer;
            pairs.Add(way, way == Recorded ? WithSenderRecorded(sender, image, printer)
                                           : WithSender(sender, image, printer));
        }
    }
    std::printf(
        "The recording's cost, same image: %d pairs, each the two runs back to back in"
        " alternating order; ratios to the unrecorded run of the same pair\n\n",
        pairs.Rounds());
    pairs.Print(Unrecorded, size / kMiB);
    const double recorded = pairs.MedianRatio(Recorded, Unrecorded);
    const auto [low, high] = pairs.MedianRatioInterval(Recorded, Unrecorded);
    std::printf(
        "\nsender recorded / sender: median %.3f (95 %% interval %.3f to %.3f) over %d pairs;"
        " target <= %.2f (median): %s\n\n",
        recorded, low, high, pairs.Rounds(), kRecordedTarget,
        pairs.Verdict(Recorded, Unrecorded, kRecordedTarget));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatformUnlessChosen();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = CountArgument(args, 1, 15);
    QList<double> sizes;
    for (qsizetype i = 2; i < args.size(); ++i) sizes.append(args[i].toDouble());
    if (sizes.isEmpty())
        sizes = {8, 32};

    SenderRun sender(app.applicationFilePath());
    for (const double mebibytes : sizes) BenchImage(sender, mebibytes, rounds);
    return 0;
}
