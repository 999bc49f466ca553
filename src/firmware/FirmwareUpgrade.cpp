#include "firmware/FirmwareUpgrade.h"

#include <QFileInfo>
#include <utility>
#include "core/Sha256.h"

#include "core/ProgramVersion.h"
#include "core/RunContext.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/UpgradePrompt.h"
#include "usb/PrinterSession.h"

namespace {

// The prompt for the models that ask for a confirmation; the print name it read goes into the
// upgrade's record.
void PromptUnlessBootLoader(PrinterSession& printer) {
    if (!printer.BootLoader())
        printer.PrintName() = ShowUpgradePrompt(printer.Link());
}

}  // namespace

bool PrepareLoadedImage(PrinterSession& printer, const QString& fileName) {
    std::unique_ptr<ByteStream>& image = printer.Image();
    if (IsFwrFile(*image, fileName)) {
        int32_t payloadEnd = kNoPayloadEnd;
        FindPayloadEnd(*image, payloadEnd);
        if (!ExtractFirmware(printer.Context().run, image, payloadEnd)) {
            printer.Context().run.Log("Extract error!", 0);
            return false;
        }
        PromptUnlessBootLoader(printer);
        return true;
    }
    // Printers and files in the field rely on a raw image under a ".fwr" name going through.
    if (HasFwrName(fileName)) {
        printer.Context().run.LogText(
            QStringLiteral("The file \"%1\" is named .fwr but is not a packed firmware "
                           "file: it is sent as a raw image.")
                .arg(fileName),
            0);
    }
    PromptUnlessBootLoader(printer);
    // A raw image goes to a freshly opened device.
    return printer.Reopen();
}

bool PrepareImageAsIs(PrinterSession& printer, const QString& fileName) {
    if (!QFileInfo(fileName).fileName().endsWith(QStringLiteral(".fwr")))
        return true;
    if (!printer.Image() || !printer.Image()->bytes.startsWith("$FWR")) {
        printer.Context().run.Log("Firmware File Error! 2", 0);
        return false;
    }
    printer.Context().run.Log("Start Firmware Upgrade...", 0);
    if (!UnpackWholeFwrFile(printer.Context().run, printer.Image()))
        return false;
    // A file of nothing but its mark would be "sent" in no time and reported as completed.
    if (printer.Image()->Size() == 0) {
        printer.Context().run.LogText(
            QStringLiteral("The firmware file \"%1\" holds no firmware image: nothing was "
                           "sent.")
                .arg(fileName),
            0);
        return false;
    }
    return true;
}

bool LoadFirmwareImage(PrinterSession& printer, const QString& fileName) {
    // An earlier upgrade on this session that never started leaves nothing to this one.
    printer.Origin() = {};
    printer.PrintName().clear();
    FirmwareFileLoad file = LoadFirmwareFile(fileName);
    if (!file.image) {
        printer.Context().run.LogText(file.refusal, 0);
        return false;
    }
    const QByteArray& bytes = file.image->bytes;
    PrinterSession::ImageOrigin& origin = printer.Origin();
    origin.file = QFileInfo(fileName).absoluteFilePath();
    origin.fileBytes = bytes.size();
    origin.sha256 = Sha256Of(bytes).toHex();
    printer.Context().run.LogText(
        QStringLiteral("Firmware file \"%1\": %2 bytes, SHA-256 %3.")
            .arg(fileName, QString::number(origin.fileBytes), QString::fromLatin1(origin.sha256)),
        0);
    printer.Image() = std::move(file.image);
    return true;
}

TransferOutcome TransferImage(PrinterSession& printer, const UpgradeEvents& events) {
    const auto say = [&events, &printer](const QString& line, int32_t percent, bool end) {
        if (events.line)
            events.line(line, percent, end);
        else
            printer.Context().run.LogText(line, 0);
    };
    say(QStringLiteral("Sending data has started."), 0, false);

    TransferWatch watch;
    watch.progress = events.progress;
    watch.blockSent = events.blockSent;
    watch.stopReason = events.stopReason;
    const TransferOutcome outcome = SendFirmwareImage(printer.Link(), *printer.Image(), watch);
    if (events.ended)
        events.ended(outcome);

    // The bar shows how far the printer got: the whole image, or the blocks it took.
    const int32_t percent =
        outcome.Completed() || outcome.total > 0 ? TransferPercent(outcome.sent, outcome.total) : 0;
    if (outcome.Completed()) {
        say(QStringLiteral("Sending data is completed."), percent, true);
        say(QStringLiteral("Wait for the device to reboot!"), percent, true);
    } else {
        say(TransferFailureText(outcome), percent, true);
    }
    return outcome;
}

std::optional<UpgradeRecord> TakeUpgradeRecord(PrinterSession& printer,
                                               const TransferOutcome& outcome,
                                               const QString& program) {
    const PrinterSession::ImageOrigin origin = std::exchange(printer.Origin(), {});
    if (origin.file.isEmpty() || !printer.Image())
        return std::nullopt;
    UpgradeRecord record;
    record.time = QDateTime::currentDateTime();
    record.program = program;
    record.programVersion = QString::fromLatin1(kProgramVersion);
    record.printerPath = QString::fromUtf8(printer.Printer().path);
    record.usbSerial = QString::fromUtf8(printer.Printer().serial);
    // The transfer went over the session's link, which is still open.
    if (printer.Connected())
        record.printerWay = printer.Link().Way();
    // The printer's bytes, one character each, as the identity shows them.
    record.printName = QString::fromLatin1(printer.PrintName());
    record.file = origin.file;
    record.fileBytes = origin.fileBytes;
    record.sha256 = QString::fromLatin1(origin.sha256);
    record.imageBytes = outcome.total;
    record.sentBytes = outcome.sent;
    record.outcome = outcome.Completed() ? UpgradeOutcome::Completed
                     : outcome.stopped   ? UpgradeOutcome::Stopped
                                         : UpgradeOutcome::Failed;
    return record;
}
