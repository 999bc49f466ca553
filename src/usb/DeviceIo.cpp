#include "usb/DeviceIo.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "usb/DeviceHolder.h"
#include "usb/Discovery.h"
#include "usb/LibusbLink.h"
#include "usb/NodeLink.h"
#include "usb/UsbDeviceRoute.h"

namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The node to open: discovery appends the USB ids after a '#'.
QByteArray NodeOf(const QByteArray& path) {
    const qsizetype mark = path.indexOf('#');
    return mark < 0 ? path : path.left(mark);
}

QString OpenFailureText(const QByteArray& node, int error) {
    QString text = QStringLiteral("Cannot open the printer %1: %2.")
                       .arg(QFile::decodeName(node), SystemText(error));
    if (error == EACCES || error == EPERM) {
        text += QStringLiteral(
            " This user has no access to the printer device: add the user to the group \"lp\""
            " (then log in again) or install the udev rule shipped with the program.");
    } else if (error == EBUSY || error == EWOULDBLOCK) {
        const std::optional<DeviceHolder> holder = FindDeviceHolder(node);
        text += QStringLiteral(" Another program is using the printer%1: close it and try again.")
                    .arg(holder ? QStringLiteral(" (%1)").arg(HolderText(*holder)) : QString());
    }
    return text;
}

std::chrono::milliseconds WriteWait(const PrinterLink& link) {
    return link.Context().waits.write;
}

// A printer without a printer node: through libusb when its printer interface is free,
// otherwise the line that says what stands in the way.
std::unique_ptr<PrinterLink> OpenUsbDevice(const QByteArray& path, const RunContext& context,
                                           PrinterFailure& failed) {
    const UsbDeviceRoute route = FindUsbDeviceRoute(path);
    UsbObstacle obstacle = route.obstacle;
    if (route.state == UsbPrinterState::Libusb) {
        LibusbOpenFailure failure;
        if (std::unique_ptr<LibusbLink> link = LibusbLink::Open(route.usbNode, context, failure))
            return link;
        const QByteArray node = NodeOf(path);
        if (failure.error == EBUSY) {
            obstacle = HeldThroughLibusb(node, FindDeviceHolder(route.usbNode));
        } else if (failure.error == EACCES || failure.error == EPERM) {
            obstacle = NoAccessToUsbDevice(node, route.usbNode);
        } else {
            obstacle = {QStringLiteral("Cannot open the printer %1 through libusb (%2): %3.")
                            .arg(QFile::decodeName(node), failure.step, SystemText(failure.error)),
                        failure.error};
        }
    }
    failed = FailureOf(obstacle.error, obstacle.text, FailureStage::Opening, true);
    return nullptr;
}

}  // namespace

std::unique_ptr<PrinterLink> OpenMachineDevice(const QByteArray& path, const RunContext& context,
                                               PrinterFailure& failure) {
    failure = {};
    // The one place that tells the two ways apart: discovery names a printer without a printer
    // node by its USB port.
    if (path.startsWith(kUsbDevicePathPrefix))
        return OpenUsbDevice(path, context, failure);
    const QByteArray node = NodeOf(path);
    int error = 0;
    if (std::unique_ptr<NodeLink> link = NodeLink::Open(node, context, error))
        return link;
    failure = FailureOf(error, OpenFailureText(node, error), FailureStage::Opening);
    return nullptr;
}

int WriteDevice(PrinterLink& link, const QByteArray& request) {
    if (request.isEmpty())
        return 0;
    const qsizetype written =
        link.Write(request.constData(), request.size(), true, WriteWait(link));
    if (written < 0)
        return 0;
    link.Count(quint64(written), 0);
    return int(written);
}

int ReadDevice(PrinterLink& link, char* buffer, int count) {
    if (count <= 0)
        return 0;
    const int n = link.Read(buffer, count, link.Context().waits.read);
    if (n < 0)
        return 0;
    link.Count(0, quint64(n));
    return n;
}

QByteArray TakeWaitingInput(PrinterLink& link) {
    return link.TakeWaitingInput(kWaitingInputLimit);
}

// The block goes on its way while the sender reads the next one: the next write waits for it,
// and the printer's pipe never stands idle between blocks. The sender waits for the last one
// with WaitForDeviceToTakeAll. The sender's last pass writes nothing; the printer driver has
// nothing to send for it, and a 0-byte write could still wait behind an earlier block.
int WriteDeviceOverlapped(PrinterLink& link, const char* buffer, int count) {
    if (count <= 0)
        return 0;
    const qsizetype written = link.Write(buffer, count, false, WriteWait(link));
    if (written >= 0)
        return int(written);
    const int error = link.Failure().code;
    if (error == EACCES || error == EPERM)
        return -1;
    link.Context().Log("Err: " + QByteArray::number(error), 10);
    return 0;
}

bool WaitForDeviceToTakeAll(PrinterLink& link) {
    return WaitForDeviceToTakeAll(link, WriteWait(link));
}

bool WaitForDeviceToTakeAll(PrinterLink& link, std::chrono::milliseconds limit) {
    return link.WaitUntilTaken(limit);
}
