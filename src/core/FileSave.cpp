#include "core/FileSave.h"

#include <QFileInfo>
#include <QSaveFile>

#include "core/Errors.h"

void SaveFileNotThroughLink(const QString& fileName, const QByteArray& bytes) {
    if (QFileInfo(fileName).isSymLink()) {
        throw CommandError(QStringLiteral("Cannot write the file \"%1\": it is a symbolic link. "
                                          "Choose another name; nothing was written.")
                               .arg(fileName));
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        throw CommandError(
            QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
    }
}
