#include "firmware/FirmwareLoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void ThrowCannotOpen(const QString& fileName, int error) {
    throw CommandError(QStringLiteral("Cannot open the firmware file \"%1\": %2")
                           .arg(fileName, SystemError(error)));
}

[[noreturn]] void ThrowCannotRead(const QString& fileName, int error) {
    throw CommandError(QStringLiteral("Cannot read the firmware file \"%1\": %2")
                           .arg(fileName, SystemError(error)));
}

FirmwareFileLoad Refused(const QString& fileName, const QString& reason) {
    return {nullptr,
            QStringLiteral("The firmware file \"%1\" %2: nothing was sent.").arg(fileName, reason)};
}

// Why a file of this kind and size is not read, or an empty text when it may be read.
QString RefusalBeforeReading(const struct stat& info) {
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (info.st_size > kMaxFirmwareFileSize) {
        return QStringLiteral("is larger than %1 MiB, more than any printer firmware")
            .arg(kMaxFirmwareFileSize / (1024 * 1024));
    }
    return {};
}

// The file was written to (or cut short, or replaced in place) between the two looks at it.
bool ChangedBetween(const struct stat& before, const struct stat& after) {
    return before.st_size != after.st_size || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
           before.st_mtim.tv_nsec != after.st_mtim.tv_nsec;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(fd_); }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `size` bytes into `buffer`, fewer only when the file ends first.
qsizetype ReadUpTo(int fd, char* buffer, qsizetype size, const QString& fileName) {
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size_t(size - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowCannotRead(fileName, errno);
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

}  // namespace

FirmwareFileLoad LoadFirmwareFile(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);

    // Look before opening: opening a device node can already act on the device (a serial line,
    // a tape, a watchdog), so anything but a regular file is refused without being opened.
    struct stat before {};
    if (::stat(path.constData(), &before) != 0)
        ThrowCannotOpen(fileName, errno);
    if (const QString reason = RefusalBeforeReading(before); !reason.isEmpty())
        return Refused(fileName, reason);

    // The name may have been pointed elsewhere meanwhile: the open never waits (a FIFO without a
    // writer would hold the window until fed) and the opened file is checked again.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowCannotOpen(fileName, errno);
    const Descriptor file(fd);
    if (::fstat(fd, &before) != 0)
        ThrowCannotRead(fileName, errno);
    if (const QString reason = RefusalBeforeReading(before); !reason.isEmpty())
        return Refused(fileName, reason);
    // A regular file from here on: let its reads wait for the disk as reads of files do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowCannotRead(fileName, errno);

    auto image = std::make_unique<ByteStream>();
    const qsizetype size = qsizetype(before.st_size);
    image->bytes.resize(size);
    const qsizetype got = ReadUpTo(fd, image->bytes.data(), size, fileName);
    // A file that grew since its size was taken still has bytes to give.
    char beyond = 0;
    const qsizetype more = got == size ? ReadUpTo(fd, &beyond, 1, fileName) : 0;
    struct stat after {};
    if (::fstat(fd, &after) != 0)
        ThrowCannotRead(fileName, errno);
    if (got != size || more != 0 || ChangedBetween(before, after))
        return Refused(fileName, QStringLiteral("changed while it was being read"));
    if (size == 0) {
        FirmwareFileLoad empty = Refused(fileName, QStringLiteral("is empty"));
        empty.empty = true;
        return empty;
    }
    return {std::move(image), {}};
}
