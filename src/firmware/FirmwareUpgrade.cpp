#include "firmware/FirmwareUpgrade.h"

#include <QFileInfo>

#include "core/EventLog.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/UpgradePrompt.h"
#include "usb/PrinterSession.h"

bool LoadFirmwareImage(PrinterSession& printer, const QString& fileName) {
    FirmwareFileLoad file = LoadFirmwareFile(fileName);
    if (!file.image) {
        AddLogText(file.refusal, 0);
        return false;
    }
    printer.Image() = std::move(file.image);
    return true;
}

bool PrepareLoadedImage(PrinterSession& printer, const QString& fileName) {
    std::unique_ptr<ByteStream>& image = printer.Image();
    if (IsFwrFile(*image, fileName)) {
        int32_t payloadEnd = kNoPayloadEnd;
        FindPayloadEnd(*image, payloadEnd);
        if (!ExtractFirmware(image, payloadEnd)) {
            AddLog("Extract error!", 0);
            return false;
        }
        if (!printer.BootLoader())
            ShowUpgradePrompt(printer.Link());
        return true;
    }
    if (!printer.BootLoader())
        ShowUpgradePrompt(printer.Link());
    // A raw image goes to a freshly opened device.
    return printer.Reopen();
}

bool PrepareImageAsIs(PrinterSession& printer, const QString& fileName) {
    if (!QFileInfo(fileName).fileName().endsWith(QStringLiteral(".fwr")))
        return true;
    if (!printer.Image() || !printer.Image()->bytes.startsWith("$FWR")) {
        AddLog("Firmware File Error! 2", 0);
        return false;
    }
    AddLog("Start Firmware Upgrade...", 0);
    if (!UnpackWholeFwrFile(printer.Image()))
        return false;
    // A file of nothing but its mark would be "sent" in no time and reported as completed.
    if (printer.Image()->Size() == 0) {
        AddLogText(QStringLiteral("The firmware file \"%1\" holds no firmware image: nothing was "
                                  "sent.")
                       .arg(fileName),
                   0);
        return false;
    }
    return true;
}

TransferOutcome TransferImage(PrinterSession& printer, const UpgradeEvents& events) {
    const auto say = [&events](const QString& line, int32_t percent, bool end) {
        if (events.line)
            events.line(line, percent, end);
        else
            AddLogText(line, 0);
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
