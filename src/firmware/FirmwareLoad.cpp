#include "firmware/FirmwareLoad.h"

#include <QFile>

#include "app/Errors.h"

std::unique_ptr<ByteStream> LoadFirmwareFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CommandError(QStringLiteral("Cannot open the firmware file \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
    auto image = std::make_unique<ByteStream>();
    image->bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || (!file.isSequential() && image->bytes.size() != file.size())) {
        throw CommandError(QStringLiteral("Cannot read the firmware file \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
    return image;
}
