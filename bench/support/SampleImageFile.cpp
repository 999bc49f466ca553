/*
 * Builds a repeatable pseudo-random image in memory and copies it to disk, showing trouble only
 * through empty fields.
 */
#include "support/SampleImageFile.h"

#include <QFile>

#include "support/SenderRun.h"

SampleImageFile MakeSampleImageFile(double mebibytes, const QTemporaryDir& dir) {
    // Integer division drops a partial block: with 2048-byte blocks, 0.001 MiB is 1048 bytes and
    // gives 0.
    const qsizetype size =
        qsizetype(mebibytes * 1024 * 1024) / SenderRun::kBlockSize * SenderRun::kBlockSize;
    SampleImageFile image;
    if (size <= 0)
        return image;
    image.bytes = QByteArray(size, Qt::Uninitialized);
    quint32 state = 2025;
    for (char& byte : image.bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, as the low bits of such a generator repeat after short periods.
        byte = char(state >> 24);
    }
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(image.bytes) == size && file.flush())
        image.path = path;
    return image;
}
