#include "core/FileSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/RegularFile.h"

namespace {

[[noreturn]] void Refuse(const QString& fileName, const QString& reason) {
    throw CommandError(
        QStringLiteral(
            "Cannot write the file \"%1\": %2. Choose another name; nothing was written.")
            .arg(fileName, reason));
}

// What stands under the name now, without following a link; empty when nothing does or a
// regular file does. A save goes through a rename over the name, which would replace a device
// node, a pipe or a socket with a regular file.
QString RefusalOfName(const QString& fileName) {
    struct stat info {};
    if (lstat(QFile::encodeName(fileName).constData(), &info) != 0)
        return {};  // nothing there (or unreachable): the save itself says what goes wrong
    return NoRegularFileReason(info.st_mode);
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The errno of the write that failed, or 0 once all of `bytes` is with the system.
int WriteWhole(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        written += n;
    }
    return 0;
}

}  // namespace

void SaveFileNotThroughLink(const QString& fileName, const QByteArray& bytes) {
    if (const QString reason = RefusalOfName(fileName); !reason.isEmpty())
        Refuse(fileName, reason);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        throw CommandError(
            QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
    }
}

GrowingFile::~GrowingFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString GrowingFile::Create(const QString& fileName, const QByteArray& first) {
    if (QString reason = RefusalOfName(fileName); !reason.isEmpty())
        return reason;
    // A name of its own beside the old file: the rename stays within one file system, and a
    // name that exists already is never opened.
    const QByteArray path = QFile::encodeName(fileName);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = path + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return SystemError(errno);
    int error = WriteWhole(fd, first);
    if (error == 0 && ::rename(temporary.constData(), path.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(temporary.constData());
        return SystemError(error);
    }
    fd_ = fd;
    return {};
}

void GrowingFile::Append(const QByteArray& bytes) {
    if (fd_ < 0 || !failure_.isEmpty())
        return;
    if (const int error = WriteWhole(fd_, bytes); error != 0)
        failure_ = SystemError(error);
}
