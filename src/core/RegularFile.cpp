#include "core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString TooLarge(qsizetype limit) {
    return QStringLiteral("it is larger than %1 MiB").arg(limit / (1024 * 1024));
}

QString RefusalOf(const struct stat& info, qsizetype limit) {
    if (QString reason = NoRegularFileReason(info.st_mode); !reason.isEmpty())
        return reason;
    return info.st_size > limit ? TooLarge(limit) : QString();
}

// Reads the opened file to its end; why it cannot, or an empty text.
QString ReadOpened(int fd, qsizetype limit, QByteArray& bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return SystemError(errno);
    if (QString reason = RefusalOf(info, limit); !reason.isEmpty())
        return reason;
    // A regular file from here on: its reads wait for the disk as reads of files do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SystemError(errno);
    bytes.reserve(qsizetype(info.st_size));
    char chunk[64 * 1024];
    // A file that grows while it is read is not read past the limit either.
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemError(errno);
        if (n == 0)
            return {};
        bytes.append(chunk, n);
    }
    return TooLarge(limit);
}

}  // namespace

QString NoRegularFileReason(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return QStringLiteral("it is a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    return QStringLiteral("it is not a regular file but a %1")
        .arg(S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("device")
             : S_ISFIFO(mode)               ? QStringLiteral("pipe")
                                            : QStringLiteral("socket"));
}

std::optional<QByteArray> ReadRegularFile(const QString& fileName, qsizetype limit,
                                          QString& reason) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        reason = SystemError(errno);
        return std::nullopt;
    }
    if (reason = RefusalOf(info, limit); !reason.isEmpty())
        return std::nullopt;
    // The name may stand for something else by now: the open never waits, and what was opened
    // is looked at again.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = SystemError(errno);
        return std::nullopt;
    }
    QByteArray bytes;
    reason = ReadOpened(fd, limit, bytes);
    ::close(fd);
    if (!reason.isEmpty())
        return std::nullopt;
    return bytes;
}
