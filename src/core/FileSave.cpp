#include "core/FileSave.h"

#include <sys/stat.h>

#include <QFile>
#include <QSaveFile>
#include <cerrno>

#include "core/Errors.h"

namespace {

[[noreturn]] void Refuse(const QString& fileName, const QString& reason) {
    throw CommandError(
        QStringLiteral(
            "Cannot write the file \"%1\": %2. Choose another name; nothing was written.")
            .arg(fileName, reason));
}

// What stands under the name now, without following a link: a save goes through a rename over
// the name, which would replace a device node, a pipe or a socket with a regular file.
void RefuseWhatIsNoRegularFile(const QString& fileName) {
    struct stat info {};
    if (lstat(QFile::encodeName(fileName).constData(), &info) != 0)
        return;  // nothing there (or unreachable): the save itself says what goes wrong
    if (S_ISLNK(info.st_mode))
        Refuse(fileName, QStringLiteral("it is a symbolic link"));
    if (S_ISDIR(info.st_mode))
        Refuse(fileName, QStringLiteral("it is a folder"));
    if (!S_ISREG(info.st_mode)) {
        Refuse(fileName,
               QStringLiteral("it is not a regular file but a %1")
                   .arg(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? QStringLiteral("device")
                        : S_ISFIFO(info.st_mode)                       ? QStringLiteral("pipe")
                                                                       : QStringLiteral("socket")));
    }
}

}  // namespace

void SaveFileNotThroughLink(const QString& fileName, const QByteArray& bytes) {
    RefuseWhatIsNoRegularFile(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        throw CommandError(
            QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
    }
}
