// inspect: a firmware file looked at without a printer: packed or raw and why, its size and
// SHA-256, a packed file's image and trailer or what is wrong with it, and the warnings the
// upgrade would give. Touches no printer.

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/Errors.h"
#include "core/VisibleText.h"
#include "firmware/FirmwareInspection.h"
#include "firmware/FirmwareLoad.h"

namespace {

// The longest trailer shown whole; a longer one is cut and its length said.
constexpr qsizetype kTrailerShown = 256;

QString TrailerText(const QByteArray& trailer) {
    if (trailer.size() <= kTrailerShown)
        return VisibleBytes(trailer);
    return QStringLiteral("%1... (%2 bytes)")
        .arg(VisibleBytes(trailer.left(kTrailerShown)))
        .arg(trailer.size());
}

QString KindOf(const FirmwareInspection& inspection) {
    return inspection.packed ? QStringLiteral("packed") : QStringLiteral("raw");
}

void PrintText(const QString& file, const FirmwareInspection& inspection) {
    PrintResult(QStringLiteral("File: %1").arg(VisibleText(file)));
    PrintResult(QStringLiteral("Kind: %1 (%2)").arg(KindOf(inspection), inspection.kindReason));
    PrintResult(QStringLiteral("File size: %1 bytes").arg(inspection.fileBytes));
    PrintResult(QStringLiteral("SHA-256: %1").arg(QString::fromLatin1(inspection.sha256)));
    if (!inspection.imageSha256.isEmpty()) {
        PrintResult(QStringLiteral("Image size: %1 bytes").arg(inspection.imageBytes));
        PrintResult(
            QStringLiteral("Image SHA-256: %1").arg(QString::fromLatin1(inspection.imageSha256)));
    }
    if (!inspection.trailer.isEmpty())
        PrintResult(QStringLiteral("Trailer: %1").arg(TrailerText(inspection.trailer)));
    if (!inspection.damage.isEmpty())
        PrintResult(QStringLiteral("Damage: %1").arg(inspection.damage));
    for (const QString& warning : inspection.warnings)
        PrintResult(QStringLiteral("Warning: %1").arg(VisibleText(warning)));
}

// Every key is there whatever the file: empty strings and zeros for what it has not.
void PrintInspectionJson(const QString& file, const std::optional<FirmwareInspection>& inspected,
                         const QString& error, int status) {
    const FirmwareInspection inspection = inspected.value_or(FirmwareInspection{});
    QJsonArray warnings;
    for (const QString& warning : inspection.warnings) warnings.append(warning);
    QJsonObject document{
        {QStringLiteral("file"), file},
        {QStringLiteral("fileBytes"), inspection.fileBytes},
        {QStringLiteral("sha256"), QString::fromLatin1(inspection.sha256)},
        {QStringLiteral("kind"), inspected ? KindOf(inspection) : QString()},
        {QStringLiteral("kindReason"), inspection.kindReason},
        {QStringLiteral("imageBytes"), inspection.imageBytes},
        {QStringLiteral("imageSha256"), QString::fromLatin1(inspection.imageSha256)},
        {QStringLiteral("trailer"), TrailerText(inspection.trailer)},
        {QStringLiteral("damage"), inspection.damage},
        {QStringLiteral("notFirmware"), inspection.notFirmware},
        {QStringLiteral("warnings"), warnings},
        {QStringLiteral("exitStatus"), status},
    };
    // A file the upgrade would not send as meant carries the error every command's document
    // carries: why, in the words said on stderr or in the inspection.
    if (status != kExitSuccess) {
        QString message = error;
        if (message.isEmpty())
            message =
                !inspection.damage.isEmpty() ? inspection.damage : inspection.warnings.value(0);
        document.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("exitStatus"), status},
                                                             {QStringLiteral("message"), message}});
    }
    PrintJson(document);
}

}  // namespace

int RunInspect(const CommandLine& line) {
    const QString& fileName = line.firmwareFile;
    std::optional<FirmwareInspection> inspection;
    // The line of a file that cannot be read, as the upgrade says it.
    QString error;
    try {
        const FirmwareFileLoad load = LoadFirmwareFile(fileName);
        if (load.image)
            inspection = InspectFirmware(fileName, load.image->bytes);
        else if (load.empty)
            inspection = InspectFirmware(fileName, QByteArray());
        else
            error = load.refusal;
    } catch (const CommandError& cannotRead) {
        error = cannotRead.Text();
    }
    const int status = inspection && inspection->Sendable() ? kExitSuccess : kExitBadFile;
    if (!error.isEmpty())
        PrintError(error);
    const QString file = QFileInfo(fileName).absoluteFilePath();
    if (line.json)
        PrintInspectionJson(file, inspection, error, status);
    else if (inspection)
        PrintText(file, *inspection);
    return status;
}
