// The printer for korvex-firmware's run against the kernel's printer driver: the virtual
// printer's protocol side on the USB printer gadget (/dev/g_printer0), which after a firmware
// image plays the printer's restart. Once the image's bytes have stopped arriving for a second,
// the printer leaves the bus (the gadget is unbound from its controller), stays away for two
// seconds, comes back (bound again) and from then on reports a newer firmware version.
//
//   usbvm_rebooting_printer REPORT
//
// After each image it appends "size=N sha256=HEX" to the file REPORT, so that the host side can
// compare what arrived with the file it sent. USBVM_GADGET names the gadget's configfs folder and
// USBVM_UDC its controller.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ImageCheck.h"
#include "acl/DeviceInfo.h"
#include "acl/OidValues.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/DemoPrinter.h"
#include "virtual_printer/DeviceSide.h"

using namespace std::chrono_literals;

namespace {

constexpr char kGadgetNode[] = "/dev/g_printer0";
// How long the link stays quiet after the last firmware byte before the printer restarts.
constexpr auto kQuietAfterImage = 1s;
constexpr auto kAwayFromBus = 2s;

std::atomic_bool terminated = false;

// A printer as it starts, reporting `firmware` as its version.
std::unique_ptr<AclPrinter> StartedPrinter(const QByteArray& firmware) {
    auto printer = std::make_unique<AclPrinter>();
    printer->SetOidValue(kOidFirmwareVersion, firmware);
    const QByteArray versionFile = firmware + "\nB2417\n";
    printer->SetFile(kVersionFilePath, versionFile);
    return printer;
}

// Plugs the printer out of or into the bus: binds the gadget to the controller `udc`, or
// unbinds it when `udc` is empty.
bool Bind(const QByteArray& udc) {
    QFile control(QString::fromLocal8Bit(qgetenv("USBVM_GADGET") + "/UDC"));
    if (!control.open(QIODevice::WriteOnly) || control.write(udc + "\n") < 0) {
        std::printf("printer: cannot %s the gadget: %s\n", udc.isEmpty() ? "unbind" : "bind",
                    qPrintable(control.errorString()));
        return false;
    }
    return true;
}

// The gadget's node, which comes back a moment after the gadget is bound again.
int OpenGadget() {
    for (int attempt = 0; attempt < 200 && !terminated; ++attempt) {
        const int fd = open(kGadgetNode, O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(50ms);
    }
    perror(kGadgetNode);
    return -1;
}

// Serves the host until an image has arrived and the link has been quiet since, or until the
// run ends. The image's summary, or empty when the run ended first.
QByteArray ServeUntilImage(int fd, AclPrinter& printer) {
    DeviceSide device(fd, -1, printer);
    device.Start();
    qsizetype seen = 0;
    auto lastChange = std::chrono::steady_clock::now();
    QByteArray summary;
    while (!terminated && !device.LinkLost()) {
        std::this_thread::sleep_for(100ms);
        const qsizetype received = device.ReceivedCount();
        const auto now = std::chrono::steady_clock::now();
        if (received != seen) {
            seen = received;
            lastChange = now;
            continue;
        }
        // Asking for the firmware count settles the bytes held back at the end of the stream, so
        // ask only while the host is quiet: a request is never left half-written then.
        if (now - lastChange >= kQuietAfterImage && seen > 0 && printer.FirmwareByteCount() > 0) {
            summary = ImageSummary(printer.FirmwareByteCount(), printer.FirmwareSha256());
            break;
        }
    }
    device.Stop();
    return summary;
}

bool Report(const char* path, const QByteArray& summary) {
    QFile report(QString::fromLocal8Bit(path));
    if (!report.open(QIODevice::Append) || report.write(summary + "\n") < 0) {
        std::printf("printer: cannot write %s: %s\n", path, qPrintable(report.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REPORT\n", argv[0]);
        return 2;
    }
    const QByteArray udc = qgetenv("USBVM_UDC");
    if (qgetenv("USBVM_GADGET").isEmpty() || udc.isEmpty()) {
        std::fprintf(stderr, "%s: USBVM_GADGET and USBVM_UDC must name the gadget\n", argv[0]);
        return 2;
    }
    signal(SIGTERM, [](int) { terminated = true; });

    QByteArray firmware = "V2.0.17";
    for (;;) {
        const int fd = OpenGadget();
        if (fd < 0)
            return 1;
        auto printer = StartedPrinter(firmware);
        const QByteArray summary = ServeUntilImage(fd, *printer);
        close(fd);
        if (summary.isEmpty())
            break;
        firmware = NewerFirmwareVersion(firmware);
        std::printf("printer: image %s; restarting with firmware %s\n", summary.constData(),
                    firmware.constData());
        std::fflush(stdout);
        if (!Report(argv[1], summary) || !Bind({}))
            return 1;
        std::this_thread::sleep_for(kAwayFromBus);
        if (!Bind(udc))
            return 1;
    }
    std::printf("printer: stopped with firmware %s\n", firmware.constData());
    return 0;
}
