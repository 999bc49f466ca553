#include "usb/DeviceIo.h"

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/EventLog.h"
#include "usb/DeviceHolder.h"
#include "usb/Discovery.h"
#include "usb/LibusbLink.h"
#include "usb/NodeLink.h"

namespace {

std::atomic<std::chrono::milliseconds::rep> readWaitMs{kReadWait.count()};
std::atomic<std::chrono::milliseconds::rep> writeWaitMs{kWriteWait.count()};

thread_local QString lastError;
thread_local int lastErrorNumber = 0;
thread_local DeviceTraffic traffic;

// The open printers by handle. A handle is a plain number given once and never again, so a
// closed printer's handle can never reach another printer. The firmware sender uses its
// printer on its own thread while the window's thread may ask whether it is gone.
std::mutex linksMutex;
std::map<DeviceHandle, std::shared_ptr<PrinterLink>> links;
DeviceHandle nextHandle = 1;

std::shared_ptr<PrinterLink> LinkOf(DeviceHandle handle) {
    std::lock_guard lock(linksMutex);
    const auto found = links.find(handle);
    return found == links.end() ? nullptr : found->second;
}

DeviceHandle Register(std::shared_ptr<PrinterLink> link) {
    std::lock_guard lock(linksMutex);
    const DeviceHandle handle = nextHandle++;
    links.emplace(handle, std::move(link));
    return handle;
}

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void NoteFailure(const QString& what, int error) {
    lastError = what + QStringLiteral(": ") + SystemText(error);
    lastErrorNumber = error;
}

// A printer that did not answer, or take a request, in time: the line says how long it was
// waited for.
void NoteSilence(const QString& what, const QElapsedTimer& waited) {
    lastError = what.arg(waited.elapsed());
    lastErrorNumber = ETIMEDOUT;
}

void NoteNoFailure() {
    lastError.clear();
    lastErrorNumber = 0;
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

std::chrono::milliseconds WriteWait() {
    return std::chrono::milliseconds(writeWaitMs.load());
}

}  // namespace

DeviceWaits SetDeviceWaits(DeviceWaits waits) {
    const DeviceWaits previous{
        std::chrono::milliseconds(readWaitMs.exchange(waits.read.count())),
        std::chrono::milliseconds(writeWaitMs.exchange(waits.write.count()))};
    return previous;
}

QString LastDeviceError() {
    return lastError;
}

int LastDeviceErrorNumber() {
    return lastErrorNumber;
}

DeviceTraffic DeviceTrafficHere() {
    return traffic;
}

namespace {

// A printer without a printer node: through libusb when its printer interface is free,
// otherwise the line that says what stands in the way.
DeviceHandle OpenUsbDevice(const QByteArray& path) {
    const UsbDeviceRoute route = FindUsbDeviceRoute(path);
    UsbObstacle obstacle = route.obstacle;
    if (route.state == UsbPrinterState::Libusb) {
        LibusbOpenFailure failure;
        if (std::unique_ptr<LibusbLink> link = LibusbLink::Open(route.usbNode, failure))
            return Register(std::move(link));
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
    lastErrorNumber = obstacle.error;
    lastError = obstacle.text;
    return kNoDevice;
}

}  // namespace

DeviceHandle OpenDevice(const QByteArray& path) {
    // The one place that tells the two ways apart: discovery names a printer without a printer
    // node by its USB port.
    if (path.startsWith(kUsbDevicePathPrefix))
        return OpenUsbDevice(path);
    const QByteArray node = NodeOf(path);
    int error = 0;
    if (std::unique_ptr<NodeLink> link = NodeLink::Open(node, error))
        return Register(std::move(link));
    lastErrorNumber = error;
    lastError = OpenFailureText(node, error);
    return kNoDevice;
}

DeviceHandle AdoptLink(std::unique_ptr<PrinterLink> link) {
    return link ? Register(std::move(link)) : kNoDevice;
}

void CloseDevice(DeviceHandle handle) {
    std::shared_ptr<PrinterLink> link;
    {
        std::lock_guard lock(linksMutex);
        const auto found = links.find(handle);
        if (found == links.end())
            return;
        link = std::move(found->second);
        links.erase(found);
    }
    // Closed here, outside the lock, unless another thread still holds it for a call.
}

bool DeviceGone(DeviceHandle handle) {
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    return link != nullptr && link->Gone();
}

int WriteDevice(DeviceHandle handle, const QByteArray& request) {
    if (request.isEmpty())
        return 0;
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    QElapsedTimer waited;
    waited.start();
    const qsizetype written =
        link ? link->Write(request.constData(), request.size(), true, WriteWait()) : -1;
    if (written < 0 && link && link->LastError() == ETIMEDOUT) {
        NoteSilence(QStringLiteral("The printer did not take the request within %1 ms"), waited);
        return 0;
    }
    if (written < 0) {
        NoteFailure(QStringLiteral("Writing to the printer failed"),
                    link ? link->LastError() : EBADF);
        return 0;
    }
    NoteNoFailure();
    traffic.written += quint64(written);
    return int(written);
}

int ReadDevice(DeviceHandle handle, char* buffer, int count) {
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    if (link == nullptr) {
        NoteFailure(QStringLiteral("Reading from the printer failed"), EBADF);
        return 0;
    }
    if (count <= 0)
        return 0;
    const std::chrono::milliseconds limit{readWaitMs.load()};
    QElapsedTimer waited;
    waited.start();
    const int n = link->Read(buffer, count, limit);
    if (n < 0 && link->LastError() == ETIMEDOUT) {
        NoteSilence(QStringLiteral("The printer did not answer within %1 ms"), waited);
        return 0;
    }
    if (n < 0) {
        NoteFailure(QStringLiteral("Reading from the printer failed"), link->LastError());
        return 0;
    }
    NoteNoFailure();
    traffic.read += quint64(n);
    return n;
}

QByteArray TakeWaitingInput(DeviceHandle handle) {
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    return link ? link->TakeWaitingInput(kWaitingInputLimit) : QByteArray();
}

int WriteDeviceOverlapped(DeviceHandle handle, const char* buffer, int count) {
    // The sender's last pass writes nothing; the printer driver has nothing to send for it, and a
    // 0-byte write could still wait behind an earlier block.
    if (count <= 0)
        return 0;
    // The block goes on its way while the sender reads the next one: the next write waits for
    // it, and the printer's pipe never stands idle between blocks. The sender waits for the last
    // one with WaitForDeviceToTakeAll.
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    const qsizetype written = link ? link->Write(buffer, count, false, WriteWait()) : -1;
    if (written >= 0)
        return int(written);
    const int error = link ? link->LastError() : EBADF;
    NoteFailure(QStringLiteral("Writing a firmware block failed"), error);
    if (error == EACCES || error == EPERM)
        return -1;
    AddLog("Err: " + QByteArray::number(error), 10);
    return 0;
}

bool WaitForDeviceToTakeAll(DeviceHandle handle) {
    return WaitForDeviceToTakeAll(handle, WriteWait());
}

bool WaitForDeviceToTakeAll(DeviceHandle handle, std::chrono::milliseconds limit) {
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    if (link != nullptr && link->WaitUntilTaken(limit))
        return true;
    NoteFailure(QStringLiteral("Writing a firmware block failed"),
                link ? link->LastError() : EBADF);
    return false;
}

qint64 DeviceBlockBytesTaken(DeviceHandle handle) {
    const std::shared_ptr<PrinterLink> link = LinkOf(handle);
    return link ? link->BlockBytesTaken() : 0;
}
