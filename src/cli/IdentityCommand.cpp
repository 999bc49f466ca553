// id: the window's Get Printer ID, its identity text on stdout, optionally saved as Save ID to
// File saves it.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/FileSave.h"
#include "identity/IdentityCollection.h"
#include "identity/IdentityText.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

namespace {

// The fields as they stand in the identity text: trimmed where the text trims them. The printer's
// node and USB serial number follow, named as `list --json` names them ("path") and as the
// history does ("usbSerial"), so that a host's printers can be joined with their identities.
QJsonObject JsonOf(const IdentityReadout& readout, const QByteArray& encoded,
                   const UsbPrinterInfo& printer) {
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
        {QStringLiteral("path"), QFile::decodeName(printer.node)},
        {QStringLiteral("usbSerial"), QString::fromUtf8(printer.serial)},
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

// --save-dir names a folder that may not be there yet: it is made, for this user only, as
// "mkdir" would, but only inside a folder that exists and belongs to the user, so that a mistyped
// path never scatters folders elsewhere. False, with the reason said, when it cannot be.
bool MakeSaveFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink()) {
        PrintError(QStringLiteral("cannot save into %1: it is not a folder").arg(folder));
        return false;
    }
    const QFileInfo parent(info.absolutePath());
    if (!parent.isDir() || parent.ownerId() != getuid()) {
        PrintError(QStringLiteral("cannot make the folder %1: %2 %3")
                       .arg(folder, parent.filePath(),
                            parent.isDir() ? QStringLiteral("is not this user's")
                                           : QStringLiteral("does not exist")));
        return false;
    }
    if (mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0) {
        PrintError(QStringLiteral("cannot make the folder %1: %2")
                       .arg(folder, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    PrintNote(QStringLiteral("made the folder %1").arg(folder));
    return true;
}

}  // namespace

int RunIdentity(const CommandLine& line, const PrinterContext& printers) {
    PrinterSession printer(printers, line.printer);
    if (!OpenChosenPrinter(printer))
        return ConnectFailureStatus(printer);
    if (printer.BootLoader()) {
        PrintError(QStringLiteral(
            "the printer is in boot-loader mode: it has no identity to give until it has "
            "firmware again. Send it the firmware with \"korvex-firmware upgrade FILE\"."));
        return kExitNoAnswer;
    }
    IdentityMiss miss = IdentityMiss::None;
    const std::optional<IdentityReadout> readout = CollectIdentity(printer.Link(), {}, &miss);
    const QString waited = printer.Link().Failure().text;
    printer.Close();
    if (miss == IdentityMiss::Silent) {
        PrintError(QStringLiteral("the printer did not answer: the identity was not read (%1)")
                       .arg(waited));
        return kExitNoAnswer;
    }
    if (!readout) {
        PrintLoggedFailure(QString::fromLatin1(kPrinterDisconnectedLine));
        return kExitNoAnswer;
    }

    const QByteArray encoded = Base64Encode(readout->text);
    if (line.json) {
        PrintJson(JsonOf(*readout, encoded, printer.Printer()));
    } else {
        PrintResult(QString::fromLatin1(encoded));
    }

    QString fileName = line.saveFile;
    if (!line.saveDir.isEmpty()) {
        if (!MakeSaveFolder(line.saveDir))
            return kExitFailure;
        fileName = QDir(line.saveDir).filePath(ProposedIdFileName(readout->fields.serialNumber));
    }
    if (!fileName.isEmpty() && !SaveIdentity(fileName, encoded))
        return kExitFailure;
    return kExitSuccess;
}
