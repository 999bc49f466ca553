// Runs the program's USB link against the kernel's own printer driver: the host side uses
// /dev/usb/lp0 through discovery, a printer session and the device routines; the printer side is
// the virtual printer's device side on the USB printer gadget (/dev/g_printer0).
//
//   usbvm_link_test gadget                      the printer
//   usbvm_link_test host printer PRODUCT        the full exchange, ending with an unplug
//   usbvm_link_test host libusb PRODUCT         the same through libusb, the printer driver
//                                               unbound from the printer's interface first
//   usbvm_link_test host hold FLAG              holds the printer until the file FLAG, which
//                                               it writes once it holds it, is removed
//   usbvm_link_test host bootloader             connection checks on a boot-loader
//   usbvm_link_test host foreign                connection checks on another vendor's printer
//
// Messages from host to printer are framed as one kind byte, a 4-byte big-endian length and
// the payload, because the gadget sees the host's writes as one stream. Every message is a
// short USB packet away from a multiple of 512 bytes, which the gadget would otherwise hold back.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "firmware/FirmwareSender.h"
#include "support/LogLines.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"
#include "usb/PrinterSession.h"
#include "virtual_printer/DeviceSide.h"

using namespace std::chrono_literals;

namespace {

QByteArray Pattern(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed) & 0xFF);
    return bytes;
}

QByteArray Sum(const QByteArray& bytes) {
    quint32 sum = 0;
    for (char c : bytes) sum = sum * 33 + quint8(c);
    return "size=" + QByteArray::number(bytes.size()) + " sum=" + QByteArray::number(sum);
}

QByteArray Header(char kind, qsizetype size) {
    const quint32 n = quint32(size);
    QByteArray header(1, kind);
    return header.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
}

QByteArray Frame(char kind, const QByteArray& payload) {
    return Header(kind, payload.size()) + payload;
}

// ---- the printer ----------------------------------------------------------------------------

class GadgetPrinter : public PrinterBehaviour {
public:
    DeviceSide* device = nullptr;

    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override {
        stream_ += bytes;
        QList<QByteArray> answers;
        while (stream_.size() >= 5) {
            const quint32 n = (quint32(quint8(stream_[1])) << 24) |
                              (quint32(quint8(stream_[2])) << 16) |
                              (quint32(quint8(stream_[3])) << 8) | quint32(quint8(stream_[4]));
            if (stream_.size() < 5 + qsizetype(n))
                break;
            const char kind = stream_[0];
            const QByteArray payload = stream_.mid(5, n);
            stream_.remove(0, 5 + n);
            switch (kind) {
                case 'E':  // echo
                    answers.append(payload);
                    break;
                case 'T':  // two transfers that must reach the host as two reads
                    answers.append(Pattern(16, 1));
                    answers.append(Pattern(40, 2));
                    break;
                case 'B':  // an answer larger than one read of the host
                    answers.append(Pattern(3000, 3));
                    break;
                case 'F':  // a firmware image
                    answers.append(Sum(payload));
                    break;
                case 'S':  // stop reading and answering from now on
                    device->SetStalled(true);
                    break;
                case 'P':  // stop reading for two seconds, then read on
                    device->SetStalled(true);
                    std::thread([printer = device] {
                        std::this_thread::sleep_for(2s);
                        printer->SetStalled(false);
                    }).detach();
                    break;
            }
        }
        return answers;
    }

private:
    QByteArray stream_;
};

std::atomic_bool terminated = false;

int RunGadget() {
    const int fd = open("/dev/g_printer0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror("/dev/g_printer0");
        return 1;
    }
    signal(SIGTERM, [](int) { terminated = true; });
    GadgetPrinter behaviour;
    DeviceSide device(fd, -1, behaviour);
    behaviour.device = &device;
    device.Start();
    while (!terminated && !device.LinkLost()) std::this_thread::sleep_for(100ms);
    std::printf("printer: link %s, %lld bytes received\n", device.LinkLost() ? "lost" : "kept",
                static_cast<long long>(device.ReceivedCount()));
    device.Stop();
    close(fd);
    return 0;
}

// ---- the host -------------------------------------------------------------------------------

int failures = 0;

void Check(bool ok, const char* what, const QByteArray& detail = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.isEmpty() ? "" : ": ",
                detail.constData());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// The printer the host side connected to.
std::unique_ptr<PrinterSession> session;

PrinterLink& Link() {
    return session->Link();
}

QString LinkFailure() {
    return session && session->Connected() ? Link().Failure().text : QString();
}

QByteArray Read(int count = 1024) {
    QByteArray buffer(count, '\0');
    buffer.truncate(ReadDevice(Link(), buffer.data(), count));
    return buffer;
}

QByteArray Joined(const QList<QByteArray>& lines) {
    return lines.join(" | ");
}

// The event log while the host side runs.
LogCapture* shownLog = nullptr;
// The printer is reached through libusb: the printer driver was unbound from its interface.
bool throughLibusb = false;

bool Connect() {
    shownLog->Clear();
    session = std::make_unique<PrinterSession>(shownLog->Printers());
    return session->Open();
}

void CheckExchange() {
    const QByteArray echo = Pattern(300, 7);
    Check(WriteDevice(Link(), Frame('E', echo)) == 305, "request written whole");
    Check(Read() == echo, "echo of every byte value, NUL included");

    WriteDevice(Link(), Frame('T', {}));
    const QByteArray first = Read();
    const QByteArray second = Read();
    Check(first == Pattern(16, 1) && second == Pattern(40, 2), "two answers arrive as two reads",
          QByteArray::number(first.size()) + " + " + QByteArray::number(second.size()));

    WriteDevice(Link(), Frame('B', {}));
    QByteArray big;
    QList<QByteArray> sizes;
    for (QByteArray part; big.size() < 3000 && !(part = Read(4096)).isEmpty(); big += part) {
        sizes.append(QByteArray::number(part.size()));
    }
    // The printer driver reads at most 1024 bytes at a time; libusb hands out what one transfer
    // brought, as much as the caller asks for.
    const int largestRead = throughLibusb ? 4096 : 1024;
    Check(big == Pattern(3000, 3) && sizes.value(0).toInt() <= largestRead &&
              sizes.value(0).toInt() > 0,
          "a 3000-byte answer arrives whole in reads the link allows", Joined(sizes));

    shownLog->Printers().run.waits = {1s, 20s};
    QElapsedTimer timer;
    timer.start();
    const QByteArray nothing = Read();
    Check(nothing.isEmpty() && timer.elapsed() >= 900 && timer.elapsed() < 3000,
          "a silent printer ends the read after the wait",
          QByteArray::number(timer.elapsed()) + " ms, " + LinkFailure().toLatin1());

    // A firmware image in 2048-byte blocks, a short last block and the empty final pass.
    const QByteArray image = Pattern(16 * 2048 + 100, 9);
    WriteDevice(Link(), Header('F', image.size()));
    bool whole = true;
    for (qsizetype at = 0; at < image.size(); at += 2048) {
        const int n = int(std::min<qsizetype>(2048, image.size() - at));
        whole = whole && WriteDeviceOverlapped(Link(), image.constData() + at, n) == n;
    }
    timer.restart();
    const bool empty = WriteDeviceOverlapped(Link(), image.constData(), 0) == 0;
    Check(empty && timer.elapsed() < 500, "the empty last block returns at once");
    const QByteArray sum = Read();
    Check(whole && sum == Sum(image), "firmware blocks arrive complete", sum);

    // A transfer stopped part-way says how many bytes the printer took. The rest goes after it
    // in one piece: the printer then has the image exactly when that count was right, neither a
    // block still on its way left out nor one counted that never arrived.
    const QByteArray stopped = Pattern(64 * 2048 + 100, 11);
    WriteDevice(Link(), Header('F', stopped.size()));
    ByteStream stream{stopped, 0};
    int blocks = 0;
    TransferWatch watch;
    watch.blockSent = [&blocks](qint64) { ++blocks; };
    watch.stopReason = [&blocks]() -> QString {
        return blocks >= 20 ? QStringLiteral("stopped for the check") : QString();
    };
    const TransferOutcome outcome = SendFirmwareImage(Link(), stream, watch);
    const bool restWritten = WriteDevice(Link(), stopped.mid(outcome.sent)) > 0;
    const QByteArray stoppedSum = Read();
    Check(!outcome.Completed() && outcome.sent >= 20 * 2048 && restWritten &&
              stoppedSum == Sum(stopped),
          "a stopped transfer counts exactly the bytes the printer received",
          QByteArray::number(outcome.sent) + " of " + QByteArray::number(stopped.size()) +
              " counted; " + stoppedSum);

    // Through libusb several blocks are on their way at once. A stop while the printer holds them
    // back cancels every one of them: the count is still exactly what the printer got, one
    // unbroken run from the image's start, so that the rest sent from there completes the image.
    if (throughLibusb) {
        const QByteArray held = Pattern(512 * 2048 + 100, 13);
        WriteDevice(Link(), Frame('P', {}));
        WriteDevice(Link(), Header('F', held.size()));
        std::atomic_bool stop = false;
        RunContext& run = shownLog->Printers().run;
        run.stop = [&stop] { return bool(stop); };
        std::thread stopLater([&stop] {
            std::this_thread::sleep_for(500ms);
            stop = true;
        });
        ByteStream heldStream{held, 0};
        TransferWatch stopping;
        stopping.stopReason = [&stop]() -> QString {
            return stop ? QStringLiteral("stopped for the check") : QString();
        };
        const qint64 takenBefore = Link().BlockBytesTaken();
        const TransferOutcome cut = SendFirmwareImage(Link(), heldStream, stopping);
        stopLater.join();
        run.stop = {};
        const qint64 taken = Link().BlockBytesTaken() - takenBefore;
        const bool restTaken = WriteDevice(Link(), held.mid(taken)) > 0;
        const QByteArray heldSum = Read();
        Check(!cut.Completed() && taken > 0 && taken < held.size() && restTaken &&
                  heldSum == Sum(held),
              "a stop with several blocks on their way counts exactly the bytes the printer got",
              QByteArray::number(taken) + " of " + QByteArray::number(held.size()) + " taken; " +
                  heldSum);
    }
}

void CheckUnplug() {
    // The printer stops taking data; the host keeps sending blocks until the cable is pulled.
    WriteDevice(Link(), Frame('S', {}));
    std::thread unplug([] {
        std::this_thread::sleep_for(2s);
        const QByteArray command = "echo '' > " + qgetenv("USBVM_GADGET") + "/UDC";
        if (std::system(command.constData()) != 0)
            std::printf("unplug command failed\n");
    });
    const QByteArray block = Pattern(2048, 5);
    QElapsedTimer timer;
    timer.start();
    int result = 2048;
    int blocks = 0;
    while (result == 2048 && timer.elapsed() < 60000) {
        result = WriteDeviceOverlapped(Link(), block.constData(), block.size());
        ++blocks;
    }
    unplug.join();
    Check(result <= 0 && timer.elapsed() < 15000, "unplugged during a transfer: the write fails",
          QByteArray::number(blocks) + " blocks, result " + QByteArray::number(result) + ", " +
              LinkFailure().toLatin1());

    timer.restart();
    const bool failed = Read().isEmpty() && WriteDevice(Link(), Frame('E', "x")) == 0;
    Check(failed && timer.elapsed() < 500, "after the unplug reads and writes fail at once",
          LinkFailure().toLatin1());
    session.reset();

    // The node goes away shortly after the unplug.
    QList<QByteArray> descriptions, paths{"?"};
    for (int i = 0; i < 50 && !paths.isEmpty(); ++i) {
        FindUsbPrinters(shownLog->Printers().access, descriptions, paths);
        if (!paths.isEmpty())
            std::this_thread::sleep_for(100ms);
    }
    const bool connected = Connect();
    Check(!connected && shownLog->Bytes() == QList<QByteArray>{"USB Printer is not found!"},
          "an unplugged printer is not found", Joined(shownLog->Bytes()));
}

int RunHost(const QByteArray& expectation, const QByteArray& product) {
    LogCapture log;
    shownLog = &log;
    throughLibusb = expectation == "libusb";
    QList<QByteArray> descriptions, paths;
    FindUsbPrinters(shownLog->Printers().access, descriptions, paths);
    Check(paths.size() == 1 &&
              paths[0].startsWith(throughLibusb ? "usb:1-1#vid_" : "/dev/usb/lp0#vid_"),
          "discovery finds the printer in the real sysfs", Joined(paths));
    if (throughLibusb) {
        const QList<UsbPrinterInfo> infos = FindUsbPrinterInfos(shownLog->Printers().access);
        Check(infos.size() == 1 && infos[0].state == UsbPrinterState::Libusb,
              "without the printer driver it is to be reached through libusb",
              infos.isEmpty() ? QByteArray() : StateName(infos[0].state).toLatin1());
    }

    if (expectation == "foreign") {
        const bool connected = Connect();
        Check(!connected &&
                  shownLog->Bytes() == QList<QByteArray>{"It is not Vidave!", paths.value(0)} &&
                  session->Failure().kind == FailureKind::OtherMake,
              "another vendor's printer is refused", Joined(shownLog->Bytes()));
        return failures == 0 ? 0 : 1;
    }

    const bool bootLoader = expectation == "bootloader";
    QList<QByteArray> expected{paths.value(0)};
    if (bootLoader)
        expected.prepend("BootLoader Mode");
    const bool connected = Connect();
    Check(connected && shownLog->Bytes() == expected && session->BootLoader() == bootLoader,
          bootLoader ? "boot-loader connects in boot-loader mode" : "printer connects",
          Joined(shownLog->Bytes()));
    if (!connected)
        return 1;

    // Through libusb the claimed interface shows as held by a program (ours).
    PrinterFailure refusal;
    const std::unique_ptr<PrinterLink> second =
        OpenMachineDevice(paths.value(0), shownLog->Context(), refusal);
    Check(second == nullptr && refusal.kind == FailureKind::Busy &&
              refusal.text.contains(throughLibusb ? "is held by another program through libusb"
                                                  : "Another program is using the printer"),
          "a second open is refused", refusal.text.toLatin1());

    if (bootLoader) {
        session.reset();
        return failures == 0 ? 0 : 1;
    }
    Check(descriptions == QList<QByteArray>{"+++ " + product + "*** "},
          "the description carries the USB product text", Joined(descriptions));
    CheckExchange();
    CheckUnplug();
    return failures == 0 ? 0 : 1;
}

}  // namespace

// Holds the printer, as another program would, until the flag file is removed (a minute at most).
int Hold(const QByteArray& flag) {
    LogCapture log;
    PrinterSession holder(log.Printers());
    if (!holder.Open()) {
        std::printf("hold: %s\n", Joined(log.Bytes()).constData());
        return 1;
    }
    QFile file(QString::fromLocal8Bit(flag));
    if (!file.open(QIODevice::WriteOnly) || file.write("holding\n") != 8)
        return 1;
    file.close();
    for (int i = 0; i < 600 && file.exists(); ++i) std::this_thread::sleep_for(100ms);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "gadget")
        return RunGadget();
    if (mode == "host" && argc > 3 && QByteArray(argv[2]) == "hold")
        return Hold(argv[3]);
    if (mode == "host" && argc > 2)
        return RunHost(argv[2], argc > 3 ? argv[3] : "");
    std::fprintf(stderr,
                 "usage: %s gadget | host printer|libusb PRODUCT | host bootloader | host foreign"
                 " | host hold FLAG\n",
                 argv[0]);
    return 2;
}
