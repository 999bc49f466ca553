// id: the window's Get Printer ID, its identity text on stdout, optionally saved as Save ID to
// File saves it.

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/FileSave.h"
#include "core/SharedState.h"
#include "identity/IdentityCollection.h"
#include "identity/IdentityText.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

namespace {

// The fields as they stand in the identity text: trimmed where the text trims them.
QJsonObject JsonOf(const IdentityReadout& readout, const QByteArray& encoded) {
    const IdentityFields& fields = readout.fields;
    const auto text = [](const QByteArray& value) { return QString::fromLatin1(value); };
    return QJsonObject{
        {QStringLiteral("identity"), text(encoded)},
        {QStringLiteral("serialNumber"), text(TrimControl(fields.serialNumber))},
        {QStringLiteral("modelCode"), text(TrimControl(fields.modelCode))},
        {QStringLiteral("macAddress"), text(TrimControl(fields.macAddress))},
        {QStringLiteral("firmwareVersion"), text(TrimControl(fields.firmwareVersion))},
        {QStringLiteral("engineVersion"), text(fields.engineVersion)},
        {QStringLiteral("build"), text(TrimControl(fields.build))},
        {QStringLiteral("memorySize"), text(TrimControl(fields.memorySize))},
        {QStringLiteral("printName"), text(fields.printName)},
    };
}

// Writes the identity file as the window's Save ID to File does: the text and CR LF, replacing
// the file whole, never through a symbolic link. False, with the reason said, when it cannot.
bool SaveIdentity(const QString& fileName, const QByteArray& encoded) {
    try {
        SaveFileNotThroughLink(fileName, encoded + "\r\n");
    } catch (const CommandError& error) {
        PrintError(error.Text());
        return false;
    }
    PrintNote(QStringLiteral("identity saved to %1").arg(fileName));
    return true;
}

}  // namespace

int RunIdentity(const CommandLine& line) {
    PrinterSession printer;
    if (!printer.Open())
        return ConnectFailureStatus();
    if (BootLoaderMode) {
        PrintError(QStringLiteral(
            "the printer is in boot-loader mode: it has no identity to give until it has "
            "firmware again. Send it the firmware with \"korvex-firmware upgrade FILE\"."));
        return kExitNoAnswer;
    }
    const quint64 readBefore = DeviceTrafficHere().read;
    // A printer that sent nothing at all did not answer, whatever the collection made of the
    // silence: defaults that would look like a genuine identity, or an empty model number that
    // does not convert.
    const auto silent = [readBefore] {
        if (DeviceTrafficHere().read != readBefore)
            return false;
        PrintError(QStringLiteral("the printer did not answer: the identity was not read (%1)")
                       .arg(LastDeviceError()));
        return true;
    };
    std::optional<IdentityReadout> readout;
    try {
        readout = CollectIdentity([](int) {});
    } catch (const CommandError&) {
        if (silent())
            return kExitNoAnswer;
        throw;
    }
    printer.Close();
    if (!readout) {
        PrintLoggedFailure(QString::fromLatin1(kPrinterDisconnectedLine));
        return kExitNoAnswer;
    }
    if (silent())
        return kExitNoAnswer;

    const QByteArray encoded = Base64Encode(readout->text);
    if (line.json) {
        PrintResult(QString::fromUtf8(
                        QJsonDocument(JsonOf(*readout, encoded)).toJson(QJsonDocument::Indented))
                        .trimmed());
    } else {
        PrintResult(QString::fromLatin1(encoded));
    }

    QString fileName = line.saveFile;
    if (!line.saveDir.isEmpty())
        fileName = QDir(line.saveDir).filePath(ProposedIdFileName(readout->fields.serialNumber));
    if (!fileName.isEmpty() && !SaveIdentity(fileName, encoded))
        return kExitFailure;
    return kExitSuccess;
}
