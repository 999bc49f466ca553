// Several printers for korvex-firmware's runs against the kernel's printer driver: printer K
// (from 0) is the virtual printer's protocol side on the USB printer gadget /dev/g_printerK, each
// on its own thread, with its own identity serial number. No restart is played: a printer takes
// one image after another.
//
//   usbvm_printer_fleet FOLDER SERIAL...
//
// Printer K carries the K-th SERIAL and writes to FOLDER/SERIAL.report: after each image (once
// its bytes have stopped arriving for a second) a line "size=N sha256=HEX", so that the host
// side can compare what arrived with the file it sent; when it is unplugged part-way through an
// image, "unplugged after N bytes". Every node is open before the program says "ready".
// USBVM_GADGETS names the gadgets' configfs folders, printer K's the K-th.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ImageCheck.h"
#include "acl/OidValues.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/DeviceSide.h"

using namespace std::chrono_literals;

namespace {

// How long the link stays quiet after the last firmware byte before the image counts as ended.
constexpr auto kQuietAfterImage = 1s;

std::atomic_bool terminated = false;

// Whether the host side has unplugged the printer: its gadget is bound to no controller. The
// gadget's node does not always say so while nothing arrives, and a transfer cut short by the
// unplug looks like an image's end otherwise.
bool Unplugged(const QByteArray& gadget) {
    QFile control(QString::fromLocal8Bit(gadget + "/UDC"));
    return control.open(QIODevice::ReadOnly) && control.readAll().trimmed().isEmpty();
}

bool Report(const QString& path, const QByteArray& line) {
    QFile report(path);
    if (!report.open(QIODevice::Append) || report.write(line + "\n") < 0) {
        std::printf("printer: cannot write %s: %s\n", qPrintable(path),
                    qPrintable(report.errorString()));
        return false;
    }
    return true;
}

// Serves one printer until the run ends or the printer is unplugged; false when its report
// could not be written.
bool Serve(int fd, const QByteArray& serial, const QByteArray& gadget, const QString& report) {
    AclPrinter printer;
    printer.SetOidValue(kOidSerialNumber, serial);
    DeviceSide device(fd, -1, printer);
    device.Start();
    qsizetype seen = 0;
    auto lastChange = std::chrono::steady_clock::now();
    bool reported = true;
    bool lost = false;
    while (!terminated) {
        std::this_thread::sleep_for(100ms);
        const qsizetype received = device.ReceivedCount();
        const auto now = std::chrono::steady_clock::now();
        lost = device.LinkLost() || Unplugged(gadget);
        if (lost)
            break;
        if (received != seen) {
            seen = received;
            lastChange = now;
            continue;
        }
        // Asking for the firmware count settles the bytes held back at the end of the stream, so
        // ask only while the host is quiet: a request is never left half-written then.
        if (now - lastChange >= kQuietAfterImage && printer.FirmwareByteCount() > 0) {
            reported =
                Report(report, ImageSummary(printer.FirmwareByteCount(), printer.FirmwareSha256()));
            printer.ClearRecords();
            if (!reported)
                break;
        }
    }
    device.Stop();
    if (lost && reported && printer.FirmwareByteCount() > 0)
        reported = Report(report, "unplugged after " +
                                      QByteArray::number(printer.FirmwareByteCount()) + " bytes");
    return reported;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SERIAL...\n", argv[0]);
        return 2;
    }
    const QList<QByteArray> gadgets = qgetenv("USBVM_GADGETS").split(' ');
    if (gadgets.size() < argc - 2) {
        std::fprintf(stderr, "%s: USBVM_GADGETS must name a gadget for each printer\n", argv[0]);
        return 2;
    }
    signal(SIGTERM, [](int) { terminated = true; });

    std::vector<int> nodes;
    for (int k = 0; k < argc - 2; ++k) {
        const QByteArray node = "/dev/g_printer" + QByteArray::number(k);
        const int fd = open(node.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            perror(node.constData());
            return 1;
        }
        nodes.push_back(fd);
    }
    std::printf("printer: ready, %zu printers\n", nodes.size());
    std::fflush(stdout);

    std::atomic_bool failed = false;
    std::vector<std::thread> printers;
    for (size_t k = 0; k < nodes.size(); ++k) {
        printers.emplace_back([&, k] {
            const QByteArray serial = argv[k + 2];
            const QString report = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') +
                                   QString::fromLocal8Bit(serial) + QStringLiteral(".report");
            if (!Serve(nodes[k], serial, gadgets[qsizetype(k)], report))
                failed = true;
            close(nodes[k]);
        });
    }
    for (std::thread& printer : printers) printer.join();
    return failed ? 1 : 0;
}
