#include "usb/DeviceIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/EventLog.h"
#include "core/WaitHook.h"
#include "usb/DeviceHolder.h"
#include "usb/Discovery.h"
#include "usb/LibusbPrinter.h"

namespace {

std::atomic<std::chrono::milliseconds::rep> readWaitMs{kReadWait.count()};
std::atomic<std::chrono::milliseconds::rep> writeWaitMs{kWriteWait.count()};

thread_local QString lastError;
thread_local int lastErrorNumber = 0;
thread_local DeviceTraffic traffic;

// Descriptors whose device reported that it is gone. The firmware sender may note one on its
// own thread while the window's thread asks.
std::mutex goneMutex;
QSet<DeviceHandle> goneHandles;

void NoteGone(DeviceHandle handle) {
    std::lock_guard lock(goneMutex);
    goneHandles.insert(handle);
}

void ForgetGone(DeviceHandle handle) {
    std::lock_guard lock(goneMutex);
    goneHandles.remove(handle);
}

// The errors with which the printer driver reports an unplugged printer: the call in progress
// fails with EIO, later calls with ENODEV.
bool MeansGone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO;
}

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void NoteFailure(const QString& what, int error) {
    lastError = what + QStringLiteral(": ") + SystemText(error);
    lastErrorNumber = error;
}

// A printer that did not answer in time.
void NoteSilence(std::chrono::milliseconds limit) {
    lastError = QStringLiteral("The printer did not answer within %1 ms").arg(limit.count());
    lastErrorNumber = ETIMEDOUT;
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

enum class WaitResult { Ready, TimedOut, Failed };

// Waits for the device to become readable or writable. Hang-up and device errors are failures
// (with errno set) and mark the device gone; a signal does not cut the wait short. On the
// window's thread the wait runs in slices, and the window handles its events between them.
WaitResult WaitFor(DeviceHandle handle, short events, std::chrono::milliseconds limit) {
    using std::chrono::milliseconds;
    const bool sliced = WaitHookInstalledHere();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const milliseconds left = std::max(
            milliseconds(0),
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()));
        const milliseconds slice = sliced ? std::min(left, kWaitSlice) : left;
        pollfd entry{handle, events, 0};
        const int ready = poll(&entry, 1, int(slice.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return WaitResult::Failed;
        if (ready == 0) {
            // Also after the last slice: the caller's next wait starts with a whole slice.
            if (sliced)
                RunWaitHook();
            if (slice < left)
                continue;
            errno = ETIMEDOUT;
            return WaitResult::TimedOut;
        }
        if (entry.revents & POLLNVAL) {
            errno = EBADF;
            return WaitResult::Failed;
        }
        if (entry.revents & (POLLHUP | POLLERR))
            NoteGone(handle);
        // Data that arrived before a hang-up is still worth reading.
        if (entry.revents & events)
            return WaitResult::Ready;
        errno = (entry.revents & POLLHUP) ? ENODEV : EIO;
        return WaitResult::Failed;
    }
}

// Writes the whole buffer, waiting (bounded) for the printer to take each part. The count
// written, or -1 with errno set; a partial transfer is a failure, since the printer would
// misread whatever follows.
// Whether a write returns only once the printer has taken the data, or once the driver has it.
enum class UntilTaken { Wait, DontWait };

qsizetype WriteWhole(DeviceHandle handle, const char* data, qsizetype size, UntilTaken untilTaken) {
    if (handle < 0) {
        errno = EBADF;
        return -1;
    }
    const std::chrono::milliseconds limit{writeWaitMs.load()};
    if (IsLibusbHandle(handle))
        return WriteLibusbPrinter(handle, data, size, untilTaken == UntilTaken::Wait, limit);
    qsizetype done = 0;
    while (done < size) {
        if (WaitFor(handle, POLLOUT, limit) != WaitResult::Ready)
            return -1;
        const ssize_t n = write(handle, data + done, size_t(size - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            if (MeansGone(errno))
                NoteGone(handle);
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += n;
    }
    // The printer driver takes a non-blocking write at once and sends it in the background; it
    // reports the device writable again only once the transfer has completed. Waiting for that
    // here keeps a later close from cancelling a block still on its way (the driver drops
    // unfinished transfers on close) and makes a printer that stopped taking data a failure.
    if (untilTaken == UntilTaken::Wait && done > 0 &&
        WaitFor(handle, POLLOUT, limit) != WaitResult::Ready)
        return -1;
    return done;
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
        const DeviceHandle handle = OpenLibusbPrinter(route.usbNode, failure);
        if (handle != kNoDevice)
            return handle;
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
    if (path.startsWith(kUsbDevicePathPrefix))
        return OpenUsbDevice(path);
    const QByteArray node = NodeOf(path);
    // Non-blocking, so that no read or write can hang on a printer that stopped answering: every
    // transfer waits with poll and a time limit instead. O_NOCTTY: a pseudo-terminal standing in
    // for a printer must never become our controlling terminal.
    const int fd = open(node.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        lastErrorNumber = errno;
        lastError = OpenFailureText(node, lastErrorNumber);
        return kNoDevice;
    }
    // The printer driver refuses a second open by itself; the lock keeps two programs apart on
    // nodes that would not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        lastErrorNumber = error;
        lastError = OpenFailureText(node, error);
        return kNoDevice;
    }
    ForgetGone(fd);
    return fd;
}

void CloseDevice(DeviceHandle handle) {
    if (IsLibusbHandle(handle)) {
        CloseLibusbPrinter(handle);
    } else if (handle >= 0) {
        close(handle);
        ForgetGone(handle);
    }
}

bool DeviceGone(DeviceHandle handle) {
    if (IsLibusbHandle(handle))
        return LibusbPrinterGone(handle);
    std::lock_guard lock(goneMutex);
    return goneHandles.contains(handle);
}

int WriteDevice(DeviceHandle handle, const QByteArray& request) {
    if (request.isEmpty())
        return 0;
    const qsizetype written =
        WriteWhole(handle, request.constData(), request.size(), UntilTaken::Wait);
    if (written < 0) {
        NoteFailure(QStringLiteral("Writing to the printer failed"), errno);
        return 0;
    }
    traffic.written += quint64(written);
    return int(written);
}

int ReadDevice(DeviceHandle handle, char* buffer, int count) {
    if (handle < 0 || count <= 0) {
        if (handle < 0)
            NoteFailure(QStringLiteral("Reading from the printer failed"), EBADF);
        return 0;
    }
    const std::chrono::milliseconds limit{readWaitMs.load()};
    if (IsLibusbHandle(handle)) {
        const int n = ReadLibusbPrinter(handle, buffer, count, limit);
        if (n < 0 && errno == ETIMEDOUT) {
            NoteSilence(limit);
        } else if (n < 0) {
            NoteFailure(QStringLiteral("Reading from the printer failed"), errno);
        } else {
            traffic.read += quint64(n);
        }
        return std::max(n, 0);
    }
    switch (WaitFor(handle, POLLIN, limit)) {
        case WaitResult::TimedOut:
            NoteSilence(limit);
            return 0;
        case WaitResult::Failed:
            NoteFailure(QStringLiteral("Reading from the printer failed"), errno);
            return 0;
        case WaitResult::Ready:
            break;
    }
    ssize_t n;
    do {
        n = read(handle, buffer, size_t(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (MeansGone(errno))
            NoteGone(handle);
        NoteFailure(QStringLiteral("Reading from the printer failed"), errno);
        return 0;
    }
    traffic.read += quint64(n);
    return int(n);
}

QByteArray TakeWaitingInput(DeviceHandle handle) {
    if (IsLibusbHandle(handle))
        return TakeLibusbWaitingInput(handle, kWaitingInputLimit);
    QByteArray taken;
    if (handle < 0)
        return taken;
    char buffer[4096];
    while (taken.size() < kWaitingInputLimit) {
        pollfd entry{handle, POLLIN, 0};
        const int ready = poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (entry.revents & (POLLHUP | POLLERR))
            NoteGone(handle);
        if (!(entry.revents & POLLIN))
            break;
        const qsizetype room =
            std::min<qsizetype>(sizeof buffer, kWaitingInputLimit - taken.size());
        const ssize_t n = read(handle, buffer, size_t(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && MeansGone(errno))
            NoteGone(handle);
        // End of input (a hung-up device), nothing after all, or a failure: nothing more waits.
        if (n <= 0)
            break;
        taken.append(buffer, n);
    }
    return taken;
}

int WriteDeviceOverlapped(DeviceHandle handle, const char* buffer, int count) {
    // The sender's last pass writes nothing; the printer driver has nothing to send for it, and a
    // 0-byte write could still wait behind an earlier block.
    if (count <= 0)
        return 0;
    // The block goes on its way while the sender reads the next one: the driver sends one block
    // at a time, so the next write waits for this one, and the printer's pipe never stands idle
    // between blocks. The sender waits for the last one with WaitForDeviceToTakeAll.
    const qsizetype written = WriteWhole(handle, buffer, count, UntilTaken::DontWait);
    if (written >= 0)
        return int(written);
    const int error = errno;
    NoteFailure(QStringLiteral("Writing a firmware block failed"), error);
    if (error == EACCES || error == EPERM)
        return -1;
    AddLog("Err: " + QByteArray::number(error), 10);
    return 0;
}

bool WaitForDeviceToTakeAll(DeviceHandle handle) {
    if (handle < 0) {
        NoteFailure(QStringLiteral("Writing a firmware block failed"), EBADF);
        return false;
    }
    const std::chrono::milliseconds limit{writeWaitMs.load()};
    if (IsLibusbHandle(handle) ? WaitForLibusbPrinterToTakeAll(handle, limit)
                               : WaitFor(handle, POLLOUT, limit) == WaitResult::Ready)
        return true;
    NoteFailure(QStringLiteral("Writing a firmware block failed"), errno);
    return false;
}
